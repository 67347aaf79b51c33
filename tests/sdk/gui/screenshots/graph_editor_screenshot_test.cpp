// Pictures of the graph editor page over the real graph builder window: the
// catalog beside a small graph, the context menu of a component node, the
// drawer of one component and the layer bar with two layers.
#include "keldo/gui/gbu/ui/graph_builder_window.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/util/application_fonts.h"
#include "keldo/gui/util/font_icon_provider.h"

#include "support/qt/component_descriptions.h"
#include "support/qt/qt_test.h"
#include "support/qt/screenshots.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>

namespace keldo::gui
{
namespace
{

// Pixels that are neither the page's dark greys nor black.
int bright_pixels(const QImage& picture)
{
    int bright = 0;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            bright += qGray(picture.pixel(x, y)) > 120;
    return bright;
}

class Graph_editor_screenshot : public test::qt::Qt_test
{
  protected:
    QObject* page_ = nullptr;
};

TEST_F(Graph_editor_screenshot, page_menu_drawer_and_layer_bar)
{
    QQuickStyle::setStyle("Material");
    util::add_source_sans_pro_fonts();
    util::add_icon_font();
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName("Keldo Works");
    QCoreApplication::setApplicationName("Keldo Meshwright");

    QQmlEngine engine;
    engine.addImageProvider("icon_provider", new util::Font_icon_provider);
    auto model = std::make_shared<mdl::Component_description_model>();
    for (const auto& d : test::qt::sample_descriptions())
        model->add_description(d);
    gbu::ui::Graph_builder_window window(&engine);
    window.set_component_description_model(model);
    QObject::connect(&window, &gbu::ui::Graph_builder_window::new_component_requested, &window,
                     [&](const std::string& id)
                     {
                         if (auto entry = model->find_description(id))
                             window.on_new_node_requested(entry);
                     });

    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick 2.15\nimport QtQuick.Controls 2.15\n"
        "import QtQuick.Controls.Material 2.15\n"
        "ApplicationWindow { width: 1280; height: 760; visible: true\n"
        "  Material.theme: Material.Dark\n"
        "  property alias page: loader.item\n"
        "  Loader { id: loader; anchors.fill: parent; source: \"qrc:/GraphVisualization.qml\" } }",
        QUrl("qrc:/graph_editor_screenshot.qml"));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* quick = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_TRUE(wait_until([&] { return quick->isExposed(); }));
    page_ = root->property("page").value<QObject*>();
    ASSERT_NE(page_, nullptr);

    // A camera and a clock beside an output pipe.
    const char* script = R"(
        (function (page) {
            page.handleDrop(false, [], true, "keldo-component:test::Camera", page, Qt.point(200, 200))
            page.handleDrop(false, [], true, "keldo-component:test::Clock", page, Qt.point(200, 450))
            page.handleDrop(false, [], true, "keldo-element:outputpipe", page, Qt.point(650, 300))
            page.fitToView()
        }))";
    QJSValue fill = engine.evaluate(script);
    ASSERT_TRUE(fill.isCallable());
    fill.call({engine.newQObject(page_)});
    wait_until([] { return false; }, 500);
    QImage picture = quick->grabWindow();
    EXPECT_FALSE(test::qt::save_screenshot(picture, "graph_editor_page").isEmpty());
    EXPECT_GT(bright_pixels(picture), 500);

    QJSValue menu = engine.evaluate(R"(
        (function (page) {
            var node = page.nodes().filter(page.isComponentNode)[0]
            page.selectOnly([node])
            page.contextMenu.openFor(node, null, null, true)
        }))");
    menu.call({engine.newQObject(page_)});
    wait_until([] { return false; }, 500);
    picture = quick->grabWindow();
    EXPECT_FALSE(test::qt::save_screenshot(picture, "graph_editor_context_menu").isEmpty());
    engine.evaluate("(function (page) { page.contextMenu.close() })").call({engine.newQObject(page_)});

    QMetaObject::invokeMethod(page_, "showDetails",
                              Q_ARG(QVariant, model->getObject(model->indexFromId("test::Camera"))));
    auto* drawer = page_->property("infoDialog").value<QObject*>();
    ASSERT_TRUE(wait_until([&] { return drawer->property("opened").toBool(); }));
    wait_until([] { return false; }, 600);
    picture = quick->grabWindow();
    EXPECT_FALSE(test::qt::save_screenshot(picture, "graph_editor_drawer").isEmpty());
    engine.evaluate("(function (page) { page.infoDialog.close() })").call({engine.newQObject(page_)});
    wait_until([] { return false; }, 300);

    engine
        .evaluate(R"(
        (function (page) {
            page.layerBar.addLayer("Cameras")
            page.layerBar.addLayer("Timing")
            var node = page.nodes().filter(page.isComponentNode)[0]
            node.groups = ["Cameras"]
            page.layerBar.layerClicked("Cameras", false)
        }))")
        .call({engine.newQObject(page_)});
    wait_until([] { return false; }, 500);
    picture = quick->grabWindow();
    EXPECT_FALSE(test::qt::save_screenshot(picture, "graph_editor_layers").isEmpty());
    EXPECT_EQ(page_->property("graphView").value<QObject*>()->property("visibleLayers").toStringList(),
              QStringList{"Cameras"});
}

} // namespace
} // namespace keldo::gui
