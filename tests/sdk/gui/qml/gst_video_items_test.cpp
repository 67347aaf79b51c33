// GstGLVideoItem items of the GStreamer Qt plugin fed by branches of one
// shared decoder, on a real X display with Mesa's OpenGL: each item shows
// its own stream, branches are named by a counter that never goes back, and
// taking one branch out (or one that was never there) leaves the other
// playing. The pictures are written for review.
#include "keldo/gui/qml/decoder.h"
#include "keldo/gui/qml/gst_base_type_source.h"
#include "keldo/lyr/prs/prs_layer.h"

#include "keldo/gui/qml/app_context.h"

#include "gst_video_frames.h"

#include "gst_qt_plugin.h"

#include "support/component/gst_test_support.h"
#include "support/qt/screenshots.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace keldo::test
{
namespace
{

using keldo::gui::qml::Decoder;
using keldo::gui::qml::Gst_base_type_source;

// Keeps the Qt event loop turning while it waits.
template <typename Condition> bool wait_in_loop(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30))
{
    // The steady clock does not follow changes of the system time, so the limit holds whatever
    // happens to the date.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        // At the limit the condition is asked once more, so one that came true during the last
        // sleep still counts.
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        // Exposure, repaints and queued calls reach this thread only through its event loop; a
        // plain sleep here would leave the awaited conditions false. The short sleep after it
        // keeps the loop from spinning when no events are pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A presentation source fed with frames of one colour by a thread of its own,
// as the presentation layer's delivery thread would.
class Colour_feed
{
  public:
    explicit Colour_feed(const std::string& name)
        : source_(std::make_shared<Gst_base_type_source>(keldo::lyr::Source_address{name, {}},
                                                         std::vector<keldo::tsf::Description>{{}}))
    {
        // Started in the body, when the source and both atomics are initialised, because the loop
        // reads all three through this.
        thread_ = std::thread(
            [this]
            {
                while (running_)
                {
                    Video_frame frame;
                    frame.width = 160;
                    frame.height = 120;
                    // Read once per frame: a change made by set_colour halfway through shows from
                    // the next frame on, and no frame mixes two colours.
                    const QColor colour = QColor::fromRgb(colour_.load());
                    for (int i = 0; i < 160 * 120; ++i)
                    {
                        // Three bytes a pixel in the order red, green, blue, so a frame is 160 *
                        // 120 * 3 = 57600 bytes.
                        frame.bytes.push_back(static_cast<char>(colour.red()));
                        frame.bytes.push_back(static_cast<char>(colour.green()));
                        frame.bytes.push_back(static_cast<char>(colour.blue()));
                    }
                    source_->push(frame_message({frame}));
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
    }
    ~Colour_feed()
    {
        // The flag goes down before the join, or the join would never return. The loop looks at it
        // once a round, so the wait is at most about one frame and its 20 ms sleep. The source is
        // destroyed only afterwards, when no push can still be running.
        running_ = false;
        thread_.join();
    }
    void set_colour(QRgb colour) { colour_ = colour; }
    // A borrowed pointer, valid while the feed lives. It can be null at first, which is why the
    // test waits for it before adding a branch.
    GstElement* element() const { return source_->element().get(); }
    const std::shared_ptr<Gst_base_type_source>& source() const { return source_; }

  private:
    std::shared_ptr<Gst_base_type_source> source_;
    // Written by the test's thread and read by the feeding thread, hence atomic, like the flag
    // below.
    std::atomic<QRgb> colour_{qRgb(255, 0, 0)};
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// Allows for small shifts from colour conversion and drawing. Each channel may differ by up to 39:
// against pure green, (30, 220, 10) differs by 30, 35 and 10 and matches, while (0, 215, 0)
// differs by 40 and does not.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// A window with three items side by side: a, b and c (c never gets a branch).
struct Item_window
{
    // Declared before root so that it is destroyed after the objects it created.
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;

    Item_window()
    {
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick 2.12
            import QtQuick.Window 2.12
            import org.freedesktop.gstreamer.GLVideoItem 1.0
            Window {
                width: 480; height: 160; visible: true; color: "black"
                Row {
                    GstGLVideoItem { objectName: "a"; width: 160; height: 160 }
                    GstGLVideoItem { objectName: "b"; width: 160; height: 160 }
                    GstGLVideoItem { objectName: "c"; width: 160; height: 160 }
                }
            })",
                          QUrl());
        root.reset(component.create());
        // A failed creation leaves root null, and the cast below then gives a null window, which
        // the test asserts on before using any item.
        EXPECT_TRUE(root) << component.errorString().toStdString();
        window = qobject_cast<QQuickWindow*>(root.get());
    }
    QQuickItem* item(const char* name) const { return root->findChild<QQuickItem*>(name); }
    // Samples x = 80, 240 or 400 for index 0, 1 or 2, at half the height. This assumes one image
    // pixel per QML unit. The middle is also clear of any bars above and below a 160x120 picture
    // in a 160x160 item.
    QColor centre(const QImage& image, int index) const { return image.pixelColor(80 + 160 * index, 80); }
};

// Adds the branch from the window's render thread, as the video controller does.
void add_after_rendering(QQuickWindow* window, Decoder& decoder, GstElement* element, QQuickItem* item)
{
    // The handler needs its own connection to disconnect it, but that exists only once connect has
    // returned. The shared holder is captured empty and filled by the assignment.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        window, &QQuickWindow::afterRendering, item,
        [&decoder, element, item, connection]
        {
            // The signal comes with every frame; disconnecting first makes this a single addition.
            QObject::disconnect(*connection);
            decoder.add_branch(element, item);
        },
        Qt::DirectConnection);
    // Asks for a frame, since an idle window may not draw one. The branch does not exist yet on
    // return: the caller must turn the event loop, and the decoder must live until then.
    window->update();
}

// The type of the sink inside the named glsinkbin (which renames its sink "sink").
std::string sink_type(Decoder& decoder, const char* bin_name)
{
    GstElement* bin = gst_bin_get_by_name(GST_BIN(decoder.pipeline()), bin_name);
    if (!bin)
        return {};
    GstElement* sink = nullptr;
    // Both the lookup above and this property read hand over a reference, so each is released
    // below.
    g_object_get(bin, "sink", &sink, nullptr);
    std::string type = sink ? G_OBJECT_TYPE_NAME(sink) : "";
    if (sink)
        gst_object_unref(sink);
    gst_object_unref(bin);
    return type;
}

bool has_element(Decoder& decoder, const char* name)
{
    GstElement* element = gst_bin_get_by_name(GST_BIN(decoder.pipeline()), name);
    if (element)
        gst_object_unref(element);
    // Only compares the pointer, which is not followed after its reference has been dropped.
    return element != nullptr;
}

TEST(Gst_video_items, two_items_on_the_shared_decoder_show_their_streams_and_one_outlives_the_other)
{
    gst_init_once();
    // Comes before the window, whose QML imports the plugin's item type.
    keldo::gui::app::register_gst_qt_plugin();
    Item_window view;
    ASSERT_TRUE(view.window);
    // A window that is not exposed draws no frames, and the branches are added from a frame.
    ASSERT_TRUE(wait_in_loop([&] { return view.window->isExposed(); }));

    Colour_feed red("red feed");
    Colour_feed blue("blue feed");
    blue.set_colour(qRgb(0, 0, 255));
    ASSERT_TRUE(wait_in_loop([&] { return red.element() && blue.element(); }));

    // Declared after the window and the feeds, so it is destroyed while the items and source
    // elements it was given still exist.
    Decoder decoder;
    // Handlers of one signal run in the order they were connected, so a gets number 1 and b number
    // 2, as the names checked below expect.
    add_after_rendering(view.window, decoder, red.element(), view.item("a"));
    add_after_rendering(view.window, decoder, blue.element(), view.item("b"));

    // Kept outside the lambda so that failure messages and screenshots use the last picture
    // grabbed.
    QImage picture;
    const auto shows = [&](int index, QColor colour)
    {
        view.window->update();
        picture = view.window->grabWindow();
        return near(view.centre(picture, index), colour);
    };
    EXPECT_TRUE(wait_in_loop([&] { return shows(0, Qt::red) && shows(1, Qt::blue); }))
        << view.centre(picture, 0).name().toStdString() << " " << view.centre(picture, 1).name().toStdString();
    qt::save_screenshot(picture, "two_items");
    for (const char* name : {"queue1", "decoder_1", "glsinkbin_1", "queue2", "decoder_2", "glsinkbin_2"})
        EXPECT_TRUE(has_element(decoder, name)) << name;
    EXPECT_EQ(sink_type(decoder, "glsinkbin_1"), "GstQtSink");
    EXPECT_EQ(sink_type(decoder, "glsinkbin_2"), "GstQtSink");

    // Out go a's branch and the branch c never had; b plays on.
    decoder.remove_branch(red.element(), view.item("a"));
    decoder.remove_branch(nullptr, view.item("c"));
    // The branch may leave the pipeline after the call has returned, so its absence is waited for.
    ASSERT_TRUE(wait_in_loop([&] { return !has_element(decoder, "queue1"); }));
    // A new colour proves that b still receives frames; a frozen last picture would have stayed
    // blue.
    blue.set_colour(qRgb(0, 255, 0));
    EXPECT_TRUE(wait_in_loop([&] { return shows(1, Qt::green); })) << view.centre(picture, 1).name().toStdString();
    GstState state = GST_STATE_VOID_PENDING;
    // Waits up to five seconds for a state change in progress, so a pipeline just settling is not
    // misjudged.
    gst_element_get_state(decoder.pipeline(), &state, nullptr, 5 * GST_SECOND);
    EXPECT_EQ(state, GST_STATE_PLAYING);
    qt::save_screenshot(picture, "one_item_left");

    // The same source again gets the next number, never an old one.
    add_after_rendering(view.window, decoder, red.element(), view.item("a"));
    EXPECT_TRUE(wait_in_loop([&] { return has_element(decoder, "glsinkbin_3"); }));
    EXPECT_EQ(sink_type(decoder, "glsinkbin_3"), "GstQtSink");
    EXPECT_FALSE(has_element(decoder, "glsinkbin_1"));
    // Yellow has not been shown before, so a leftover red picture cannot pass for the new branch.
    red.set_colour(qRgb(255, 255, 0));
    EXPECT_TRUE(wait_in_loop([&] { return shows(0, Qt::yellow) && shows(1, Qt::green); }))
        << view.centre(picture, 0).name().toStdString();
    qt::save_screenshot(picture, "item_added_again");

    decoder.remove_branch(red.element(), view.item("a"));
    decoder.remove_branch(blue.element(), view.item("b"));
    // queue2 is b's branch and queue3 the one a got on its return.
    EXPECT_TRUE(wait_in_loop([&] { return !has_element(decoder, "queue2") && !has_element(decoder, "queue3"); }));
}

TEST(Gst_video_items, the_inspector_file_registers_its_item_with_keldo_video_for_the_source)
{
    gst_init_once();
    keldo::gui::app::register_gst_qt_plugin();
    Temporary_folder folder;
    keldo::lyr::prs::Presentation_options options;
    options.settings_path = folder.path() / "presentation.json";
    keldo::lyr::prs::Prs_layer layer(options);
    keldo::gui::qml::App_context context;
    context.set_presentation_access(layer.presentation_access("Video"));
    auto& registry = context.video_controller()->gst_items();

    QQmlEngine engine;
    // Set before the component is created, so the name is there when the loaded file's bindings
    // are first evaluated.
    engine.rootContext()->setContextProperty("keldo", &context);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick 2.12
        import QtQuick.Window 2.12
        Window {
            id: inspector
            property string source: "?name=cam&sink=writer"
            width: 320; height: 240; visible: true
            Loader { objectName: "loader"; anchors.fill: parent; source: "qrc:/GstGLVideoItem.qml" }
        })",
                      QUrl());
    std::unique_ptr<QObject> window(component.create());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    auto* loader = window->findChild<QObject*>("loader");
    ASSERT_TRUE(loader);
    // 1 is Loader.Ready; a load that failed would print 3, Loader.Error.
    ASSERT_TRUE(wait_in_loop([&] { return loader->property("status").toInt() == 1; }))
        << loader->property("status").toInt();
    auto* item = loader->property("item").value<QObject*>();
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->inherits("QtGLVideoItem")) << item->metaObject()->className();
    ASSERT_EQ(registry.entries().size(), 1u);
    const auto& [registered, entry] = *registry.entries().begin();
    EXPECT_EQ(registered, item);
    // The address's "name" ends up as the source name and its "sink" as the live endpoint.
    EXPECT_EQ(entry.source->source_name(), "cam");
    EXPECT_EQ(entry.source->settings().live.endpoint_name, "writer");
    EXPECT_FALSE(entry.source->identifier().empty());

    // A new source for the window: the item registers again for it.
    window->setProperty("source", "?name=other&sink=writer");
    // Still one entry, so the new source replaced the old one. There is no wait: the change must
    // be complete when setProperty returns.
    ASSERT_EQ(registry.entries().size(), 1u);
    EXPECT_EQ(registry.entries().begin()->second.source->source_name(), "other");
    window.reset();
    // Destroying the window destroys the item, which must have left the registry by then, without
    // a turn of the event loop.
    EXPECT_TRUE(registry.entries().empty());
}

} // namespace
} // namespace keldo::test
