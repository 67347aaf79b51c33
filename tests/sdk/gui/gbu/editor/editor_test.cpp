// The graph editor's QML tests, one QtQuickTest file per test, in the
// context: the real graph builder window
// ("graph_visualizer") over a description model of a camera, a filter and a
// viewer, whose new-node requests are answered from that model as the
// controller does; a spy of the system actions and of the URLs opened
// ("actions", "openedUrls"); and writable container messages for the script
// helpers ("baseType", "sensorMessage", "ptzCommand").
#include "keldo/gui/gbu/ui/graph_builder_window.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/pb/message_wrapper.h"
#include "keldo/gui/util/svg_image_provider.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"
#include "support/qt/component_descriptions.h"
#include "support/qt/qt_test.h"
#include "support/qt/quick_test_setup.h"

#include "../qml/graph_items_fixture.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QQmlContext>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace keldo::test::qt
{
namespace
{

class Url_spy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList urls MEMBER urls_)
    Q_PROPERTY(QStringList actions MEMBER actions_)

  public:
    using QObject::QObject;
    QStringList urls_;
    QStringList actions_;

  public slots:
    void open(const QUrl& url) { urls_ << url.toString(QUrl::FullyEncoded); }
};

using Description = keldo::pb::controlmessages::v1::PipelineComponentPlugin;

void add_editor_context(QQmlEngine& engine, const std::vector<Description>& more)
{
    using keldo::test::gbu::typed_description;
    auto model = std::make_shared<keldo::gui::mdl::Component_description_model>();
    auto camera = typed_description("test::Camera", {}, {{"out", {"keldo::cmp::msg::Image"}}}, {"rate"});
    camera.set_description(std::string(600, 'x'));
    camera.set_image(square_svg("#1cb8e8"));
    auto* keyword = camera.add_keywords();
    keyword->set_id("video");
    keyword->set_name("video");
    model->add_description(camera);
    auto filter = typed_description("test::Filter", {{"in", {"keldo::cmp::msg::Image"}}},
                                    {{"out", {"keldo::cmp::msg::Image"}}});
    filter.set_description("Filters images.\nSecond line.");
    model->add_description(filter);
    model->add_description(typed_description("test::Viewer", {{"in", {"keldo::cmp::msg::Image"}}}, {}));
    model->add_description(typed_description("test::Bare", {{"any", {}}}, {}));
    model->set_keywords({"video"});
    for (const auto& d : more)
        model->add_description(d);

    auto* window = new keldo::gui::gbu::ui::Graph_builder_window(&engine);
    window->set_component_description_model(model);
    QObject::connect(window, &keldo::gui::gbu::ui::Graph_builder_window::new_component_requested, window,
                     [window, model](const std::string& id)
                     {
                         if (auto entry = model->find_description(id))
                             window->on_new_node_requested(entry);
                     });

    auto* spy = new Url_spy(&engine);
    // As the controller does for a connected system: the action is sent.
    QObject::connect(window, &keldo::gui::gbu::ui::Graph_builder_window::system_action_requested, spy,
                     [spy](const std::string& action)
                     {
                         spy->actions_ << QString::fromStdString(action);
                         return true;
                     });
    QDesktopServices::setUrlHandler("http", spy, "open");
    QDesktopServices::setUrlHandler("https", spy, "open");
    QDesktopServices::setUrlHandler("file", spy, "open");
    engine.rootContext()->setContextProperty("urlSpy", spy);

    engine.rootContext()->setContextProperty(
        "baseType", new keldo::gui::pb::Message_wrapper<keldo::pb::container::v1::BaseType>(&engine));
    engine.rootContext()->setContextProperty(
        "sensorMessage",
        new keldo::gui::pb::Message_wrapper<keldo::pb::container::v1::sensors::Sensor>(&engine));
    engine.rootContext()->setContextProperty(
        "ptzCommand", new keldo::gui::pb::Message_wrapper<keldo::pb::container::v1::commands::PTZ>(&engine));
}

int run(const char* file, const std::vector<Description>& more = {})
{
    // The page keeps its settings; the test's go to a folder of QtTest's own.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName("Keldo Works");
    QCoreApplication::setApplicationName("Keldo Meshwright");
    return run_quick_tests(file, QStringLiteral(KELDO_TEST_QML_DIR "/") + file,
                           [&](QQmlEngine& engine) { add_editor_context(engine, more); });
}

using Editor = Qt_test;

TEST_F(Editor, page_delegates_menus_and_drawer)
{
    EXPECT_EQ(run("tst_graph_editor.qml"), 0);
}

TEST_F(Editor, script_helpers_and_screenshot_names)
{
    EXPECT_EQ(run("tst_script_helpers.qml"), 0);
}

// A type whose name, description, keyword and pipe come as markup, as a
// service may announce them (the texts of support/qt/PlainText.js).
TEST_F(Editor, outside_texts_are_shown_as_they_stand)
{
    const std::string tags = "<b>bold</b> <img src=\"file:///etc/hostname\"> &lt;";
    const std::string entity = "&lt;i&gt; <i>x</i>";
    auto markup = keldo::test::gbu::typed_description("test::Markup", {{"in", {}}}, {});
    markup.set_displayname(tags);
    markup.set_description(entity);
    markup.mutable_inputpipes(0)->set_name(tags);
    markup.mutable_inputpipes(0)->set_description(entity);
    auto* keyword = markup.add_keywords();
    keyword->set_id("markup");
    keyword->set_name(entity);
    auto* property = markup.add_supportedproperties();
    property->set_id("note");
    property->set_name(tags);
    property->set_description(entity);
    property->set_valuetype(keldo::pb::controlmessages::v1::PipelineComponentPropertyDefinition::STRING);
    property->set_required(false);
    property->set_defaultvalue("x");
    EXPECT_EQ(run("tst_plain_texts.qml", {markup}), 0);
}

} // namespace
} // namespace keldo::test::qt

#include "editor_test.moc"
