// The QML video controller "keldo.video" over a real presentation layer:
// registration of GStreamer items and what their queries ask of the layer,
// the resources list, the set-up shown below the root item, and the clean-up
// of notification 0.
#include "keldo/gui/qml/decoder.h"
#include "keldo/gui/qml/gst_base_type_source.h"
#include "keldo/lyr/prs/prs_layer.h"

#include "keldo/gui/qml/qml_plugin.h"
#include "keldo/gui/qml/video_item.h"
#include "keldo/gui/qml/video_controller.h"
#include "keldo/prj/qt/model/setup.h"

#include "support/captured_log.h"
#include "support/component/gst_test_support.h"
#include "support/temporary_folder.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>

namespace keldo::test
{
namespace
{

namespace prs = keldo::lyr::prs;
using keldo::gui::qml::Video_controller;

// Each test gets a real presentation layer with its own settings file, a controller connected to
// it and a bare root item. The controller has no root until a test calls set_root_item. Members
// are destroyed in reverse order, so the controller goes before the access and the layer, and the
// temporary folder goes last.
struct Controller_fixture : ::testing::Test
{
    Temporary_folder folder;
    std::unique_ptr<prs::Prs_layer> layer;
    std::shared_ptr<keldo::lyr::Presentation_access> access;
    Video_controller controller;
    QQuickItem root;

    Controller_fixture()
    {
        // GStreamer is initialised before the layer is made and before any test registers a
        // source.
        gst_init_once();
        prs::Presentation_options options;
        // The settings path lies in the fixture's temporary folder, so tests share no settings
        // with one another.
        options.settings_path = folder.path() / "presentation.json";
        layer = std::make_unique<prs::Prs_layer>(options);
        access = layer->presentation_access("Video");
        controller.set_presentation_access(access);
    }
    // Empties the registry while the controller and the layer still exist, even when a failed
    // assertion left a test early.
    ~Controller_fixture() override { controller.gst_items().unregister_all(); }

    // Looks the item up without creating an entry. The pointer leads into the registry itself, so
    // look it up again after registering or unregistering rather than keeping it.
    const keldo::gui::qml::Gst_item_registry::Entry* entry(QQuickItem* item)
    {
        const auto& entries = controller.gst_items().entries();
        const auto it = entries.find(item);
        return it == entries.end() ? nullptr : &it->second;
    }
};

TEST_F(Controller_fixture, gst_items_register_what_their_query_asks_for)
{
    struct Case
    {
        const char* name;
        QString query;
        bool new_decoder;
        // Whether an entry is made, the filter of its decoder, whether it
        // asks for raw video, and the message logged.
        bool registered;
        // An empty filter is checked as such, whereas an empty log line further down means that no
        // message is checked.
        std::string filter;
        bool raw;
        std::string line;
    };
    // The two libav rows differ only in new_decoder: an own decoder takes "libav" as its filter,
    // while the shared one keeps "", since it serves more than one item.
    const std::vector<Case> cases = {
        {"own decoder", "?name=cam&sink=s&grabber=g", true, true, "", false, "Registering videoItem for '?name=cam&sink=s&grabber=g'."},
        {"raw video", "?name=cam&decoder=none", true, true, "", true, ""},
        {"plugin filter", "?name=cam&decoder=libav", true, true, "libav", false, ""},
        {"shared decoder never filters", "?name=cam&decoder=libav", false, true, "", false, ""},
        {"empty query", "", false, false, "", false, "Registering videoItem for ''."},
        {"unparsable query", "?name=%zz", true, false, "", false, "Cannot register source using resource '?name=%zz'"},
    };
    for (const auto& c : cases)
    {
        Captured_log log;
        QQuickItem item;
        controller.register_item(&item, c.query, c.new_decoder);
        const auto* made = entry(&item);
        ASSERT_EQ(made != nullptr, c.registered) << c.name;
        if (!c.line.empty())
        {
            EXPECT_TRUE(log.contains(c.line)) << c.name;
        }
        // Stands before the early continue so that the empty query, which makes no entry, is
        // covered too.
        if (!c.new_decoder)
        {
            EXPECT_TRUE(controller.gst_items().shared_decoder()) << c.name;
        }
        if (!made)
        {
            // Unregistering an item that has no entry must do no harm.
            controller.unregister_item(&item);
            continue;
        }
        EXPECT_EQ(made->decoder->plugin_filter(), c.filter) << c.name;
        EXPECT_EQ(made->decoder == controller.gst_items().shared_decoder(), !c.new_decoder) << c.name;
        const auto& description = made->source->descriptions().at(0);
        EXPECT_EQ(description.get<std::string>("transport"), "0") << c.name;
        // A missing value compares unequal to the number, so rows that don't ask for raw video
        // pass whether the field is absent or holds something else.
        EXPECT_EQ(description.get_optional<int>("data.media") == 2, c.raw) << c.name;
        EXPECT_EQ(description.get_optional<int>("data.codec") == 14, c.raw) << c.name;
        EXPECT_FALSE(made->source->identifier().empty()) << c.name;

        // A second registration keeps the first.
        const auto first = made->source;
        controller.register_item(&item, c.query, c.new_decoder);
        EXPECT_TRUE(log.contains("VideoItem for '" + c.query.toStdString() + "' already registred.")) << c.name;
        EXPECT_EQ(entry(&item)->source, first) << c.name;
        controller.unregister_item(&item);
        EXPECT_EQ(entry(&item), nullptr) << c.name;
    }
}

TEST_F(Controller_fixture, without_a_layer_nothing_registers)
{
    Captured_log log;
    // The controller was given its access in the fixture's constructor. With this reference and
    // the layer both gone, it must notice the loss at registration and name the source by "cam",
    // not by the whole query.
    access.reset();
    layer.reset();
    QQuickItem item;
    controller.register_item(&item, "?name=cam", true);
    EXPECT_EQ(entry(&item), nullptr);
    EXPECT_TRUE(log.contains(
        "Cannot register source 'cam' because presentation presentation access is not available anymore."));
    QSignalSpy resources(&controller, &Video_controller::resourcesChanged);
    controller.refreshResources();
    EXPECT_EQ(resources.count(), 0);
}

TEST_F(Controller_fixture, notification_0_destroys_every_item_and_refreshes)
{
    controller.set_root_item(&root);
    // The QPointer turns null when the item is deleted, which is how the end of the test sees the
    // destruction.
    QPointer<QQuickItem> video = controller.getSource("?name=cam");
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->metaObject()->inherits(&keldo::gui::qml::Video_item::staticMetaObject));
    EXPECT_EQ(video->parentItem(), &root);
    EXPECT_EQ(video->width(), 4096);
    EXPECT_EQ(video->height(), 2048);
    // The same query finds the same item.
    EXPECT_EQ(controller.getSource("?name=cam"), video.data());
    EXPECT_EQ(controller.getSource(""), nullptr);
    // Declared in the test, so it is destroyed before the fixture's root and detaches itself; the
    // root never tries to delete an object on the stack.
    QQuickItem gst_item(&root);
    controller.register_item(&gst_item, "?name=cam", false);
    ASSERT_TRUE(entry(&gst_item));

    QSignalSpy resources(&controller, &Video_controller::resourcesChanged);
    // Neither of these two notifications may drop an entry or signal a change of resources.
    controller.on_presentation_layer_notification(prs::Prs_layer_notifications::rebuilt);
    controller.on_presentation_layer_notification(prs::Prs_layer_notifications::settings_changed);
    EXPECT_EQ(resources.count(), 0);
    EXPECT_TRUE(entry(&gst_item));

    controller.on_presentation_layer_notification(prs::Prs_layer_notifications::before_rebuild);
    EXPECT_EQ(resources.count(), 1);
    EXPECT_TRUE(controller.gst_items().entries().empty());
    EXPECT_TRUE(controller.video_items().empty());
    // deleteLater only posts an event, and processEvents does not deliver deferred deletions here,
    // so they are sent explicitly. The second pass catches deletions posted while the other events
    // ran.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(video);

    // Brings the count from 1 to 2. The list is still empty because no stream was announced to the
    // layer.
    controller.on_presentation_layer_notification(prs::Prs_layer_notifications::resources_changed);
    EXPECT_EQ(resources.count(), 2);
    EXPECT_TRUE(controller.resources().isEmpty());
}

TEST(Video_controller_without_root, get_source_makes_nothing)
{
    Video_controller controller;
    EXPECT_EQ(controller.getSource("?name=cam"), nullptr);
}

TEST(Video_controller_resources, each_stream_on_offer_becomes_a_query)
{
    using Entry = keldo::lyr::Presentation_access::Resource_entry;
    // Entries hold sink, grabber and streams. The name is the grabber, with "-2" added when
    // streams is "2"; without a grabber it is the sink alone, then "Stream 4", then "nameless". An
    // ampersand in a value becomes %26, as it would otherwise start a new parameter.
    const std::vector<std::pair<Entry, std::string>> cases = {
        {{"S", "", "2"}, "?name=S&sink=S&streams=2&playback=true"},
        {{"S", "G", "2"}, "?name=G-2&sink=S&grabber=G&streams=2&playback=true"},
        {{"S", "G", ""}, "?name=G&sink=S&grabber=G&playback=true"},
        {{"", "", "4"}, "?name=Stream 4&streams=4&playback=true"},
        {{"", "", ""}, "?name=nameless&playback=true"},
        {{"a&b", "", ""}, "?name=a%26b&sink=a%26b&playback=true"},
    };
    for (const auto& [entry, query] : cases)
        EXPECT_EQ(Video_controller::resource_query(entry), query) << query;
}

TEST_F(Controller_fixture, a_json_set_up_is_shown_below_the_root_item)
{
    const auto file = folder.path() / "set-up.json";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream(file) << "{}";
    controller.set_root_item(&root);
    QSignalSpy shown(&controller, &Video_controller::setupChanged);
    {
        Captured_log log;
        controller.on_setup_path_selected(QString::fromStdString(file.string()));
        EXPECT_TRUE(log.contains("Setup has been loaded from " + file.string()));
    }
    EXPECT_EQ(shown.count(), 1);
    ASSERT_TRUE(controller.setup());
    EXPECT_EQ(controller.setup()->parentItem(), &root);
    EXPECT_TRUE(qobject_cast<keldo::prj::qt::model::QSetup*>(controller.setup()));
    QPointer<QQuickItem> first = controller.setup();

    // A file that is not there, and one that does not parse: the set-up stays.
    std::ofstream(folder.path() / "broken.json") << "{ not json";
    for (const auto& bad : {folder.path() / "missing.json", folder.path() / "broken.json"})
    {
        Captured_log log;
        controller.on_setup_path_selected(bad.string());
        EXPECT_TRUE(log.contains("Error loading setup from file " + bad.string())) << bad;
        EXPECT_EQ(controller.setup(), first.data()) << bad;
    }

    // Loading again replaces the shown set-up.
    controller.on_setup_path_selected(file.string());
    // One signal from the first load and one from this reload: the two failed loads in between
    // sent none.
    EXPECT_EQ(shown.count(), 2);
    EXPECT_NE(controller.setup(), first.data());
    // Delivers the old set-up's pending deletion, so that the root is left with just the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_EQ(root.findChildren<keldo::prj::qt::model::QSetup*>().size(), 1);
}

} // namespace
} // namespace keldo::test
