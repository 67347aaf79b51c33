/*
 * Makes the graph's C++ classes and QML files known to QML, then gives an engine its default
 * styles. The two halves differ in scope: types are registered once per process, styles are set
 * once per engine. Calling it for a second engine therefore skips the registration but still
 * creates three styles for that engine.
 */
#include "keldo/ext/qan/connector.h"
#include "keldo/ext/qan/edge_template.h"
#include "keldo/ext/qan/graph.h"
#include "keldo/ext/qan/object_list_model.h"
#include "keldo/ext/qan/style.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml>

namespace qan
{

void initialize(QQmlEngine* engine)
{
    // The initializer of a function-local static runs once, even when threads call at the same
    // time.
    static const bool registered = []
    {
        // Uncreatable types can be named in QML, for enums and properties, but creating one there
        // fails with the given message.
        qmlRegisterUncreatableType<ObjectListModel>("QuickContainers", 1, 0, "ObjectListModel",
                                                    "Lists come from a graph.");
        const char* uri = "QuickQanava";
        qmlRegisterType<Graph>(uri, 2, 0, "Graph");
        qmlRegisterType<Node>(uri, 2, 0, "Node");
        qmlRegisterType<NodeItem>(uri, 2, 0, "NodeItem");
        qmlRegisterType<PortItem>(uri, 2, 0, "PortItem");
        qmlRegisterType<Edge>(uri, 2, 0, "Edge");
        qmlRegisterType<EdgeItem>(uri, 2, 0, "EdgeItem");
        qmlRegisterType<EdgeTemplate>(uri, 2, 0, "EdgeTemplate");
        qmlRegisterType<Group>(uri, 2, 0, "Group");
        qmlRegisterType<GroupItem>(uri, 2, 0, "GroupItem");
        qmlRegisterType<Style>(uri, 2, 0, "Style");
        qmlRegisterType<NodeStyle>(uri, 2, 0, "NodeStyle");
        qmlRegisterType<EdgeStyle>(uri, 2, 0, "EdgeStyle");
        qmlRegisterType<GroupStyle>(uri, 2, 0, "GroupStyle");
        qmlRegisterUncreatableType<Connector>(uri, 2, 0, "Connector", "The graph's connector.");
        qmlRegisterType(QUrl("qrc:/QuickQanava/GraphView.qml"), uri, 2, 0, "GraphView");
        qmlRegisterType(QUrl("qrc:/QuickQanava/LineGrid.qml"), uri, 2, 0, "LineGrid");
        qmlRegisterType(QUrl("qrc:/QuickQanava/BottomRightResizer.qml"), uri, 2, 0, "BottomRightResizer");
        // Node.qml, Group.qml and Edge.qml get names of their own because Node, Group and Edge
        // already name the C++ classes in this module.
        qmlRegisterType(QUrl("qrc:/QuickQanava/Node.qml"), uri, 2, 0, "RectNode");
        qmlRegisterType(QUrl("qrc:/QuickQanava/Group.qml"), uri, 2, 0, "RectGroup");
        qmlRegisterType(QUrl("qrc:/QuickQanava/Port.qml"), uri, 2, 0, "Port");
        qmlRegisterType(QUrl("qrc:/QuickQanava/Edge.qml"), uri, 2, 0, "LineEdge");
        return true;
    }();
    (void)registered;
    // A null engine is allowed and means that only the types are registered.
    if (!engine)
        return;
    QQmlContext* context = engine->rootContext();
    // An unset property reads as an invalid QVariant. This one name stands for all three, so set
    // them together: if defaultNodeStyle exists, the other two are not checked.
    if (!context->contextProperty("defaultNodeStyle").isValid())
    {
        context->setContextProperty("defaultNodeStyle", new NodeStyle({}, engine));
        context->setContextProperty("defaultEdgeStyle", new EdgeStyle({}, engine));
        context->setContextProperty("defaultGroupStyle", new GroupStyle({}, engine));
    }
}

} // namespace qan
