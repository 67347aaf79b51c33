/*
 * Sets up the node-graph module, then registers the classes that Custom_graph inserts, so that QML
 * can name and create the same types.
 */
#include "keldo/gui/gbu/qml/graph_items_registration.h"

#include "keldo/ext/qan/graph.h"
#include "keldo/gui/gbu/qml/custom_graph.h"
#include "keldo/gui/gbu/qml/custom_nodes.h"

#include <QtQml>

namespace keldo::gui::gbu::qml
{

void register_graph_items(QQmlEngine* engine)
{
    qan::initialize(engine);
    const char* uri = "CustomQanava";
    // QML refers to these strings and not to the C++ names, so changing one breaks the QML that
    // uses it.
    qmlRegisterType<Component_node>(uri, 1, 0, "ComponentNode");
    qmlRegisterType<Input_node>(uri, 1, 0, "InputNode");
    qmlRegisterType<Output_node>(uri, 1, 0, "OutputNode");
    qmlRegisterType<Custom_group>(uri, 1, 0, "CustomGroup");
    qmlRegisterType<Custom_graph>(uri, 1, 0, "CustomGraph");
    qmlRegisterType<Custom_edge>(uri, 1, 0, "CustomEdge");
}

} // namespace keldo::gui::gbu::qml
