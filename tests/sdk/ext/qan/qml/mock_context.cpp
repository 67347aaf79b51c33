// The node-graph module's QML tests: the graph items' modules and a fixture
// ("fixture") that makes configured component nodes and reads the log.
#include "graph_fixture.h"
#include "keldo/gui/gbu/qml/graph_items_registration.h"
#include "support/qt/quick_test_setup.h"

#include <QQmlContext>

namespace keldo::test::qt
{

void add_mock_context(QQmlEngine& engine)
{
    keldo::gui::gbu::qml::register_graph_items(&engine);
    engine.rootContext()->setContextProperty("fixture", new keldo::test::qan_qml::Graph_fixture(&engine));
}

} // namespace keldo::test::qt
