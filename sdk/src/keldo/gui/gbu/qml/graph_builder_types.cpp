/*
 * Makes the native types of the graph editor known to QML in one call, which has to come before
 * any QML that imports them is loaded. It delegates the general types to the plugin and the graph
 * items to register_graph_items, and registers the rest itself.
 */
#include "keldo/gui/gbu/qml/graph_builder_types.h"

#include "keldo/gui/gbu/qml/graph_items_registration.h"
#include "keldo/gui/gbu/qml/highlighter.h"
#include "keldo/gui/gbu/qml/qfile_size.h"
#include "keldo/gui/gbu/qml/qkey_value_pair.h"
#include "keldo/gui/gbu/qml/rpc_client.h"
#include "keldo/gui/gbu/qml/sort_filter_model.h"
#include "keldo/gui/gbu/qml/sort_filter_proxy_model.h"
#include "keldo/gui/qml/qml_plugin.h"

#include <QtQml>

namespace keldo::gui::gbu::qml
{

void register_graph_builder_types(QQmlEngine* engine)
{
    {
        // The plugin object is needed only during the call, so it is scoped to this block.
        keldo::gui::qml::Plugin plugin;
        plugin.registerTypes("Keldo");
    }
    // The QML name differs from the class name here, so search for the string when tracing its use
    // in QML.
    qmlRegisterType<SortFilterProxyModel>("Keldo", 1, 0, "FilterComponentDescriptionModel");
    qmlRegisterType<SortFilterModel>("Keldo", 1, 0, "SortFilterModel");
    // The node-graph module and the six graph items of "CustomQanava".
    register_graph_items(engine);
    qmlRegisterType<QKeyValuePair>("Keldo", 1, 0, "QKeyValuePair");
    qmlRegisterType<QFileSize>("Keldo", 1, 0, "QFileSize");
    qmlRegisterType<QRPCClient>("Keldo", 1, 0, "RpcClient");
    // The highlighter has its own module, which QML must import besides "Keldo".
    qmlRegisterType<Highlight_component>("com.Highlight_component", 1, 0, "Highlight_component");
}

} // namespace keldo::gui::gbu::qml
