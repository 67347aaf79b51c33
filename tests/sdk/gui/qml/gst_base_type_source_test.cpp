// The GUI's source element "gstkeldobasetypesrc" and its presentation
// source: the plugin's registration, the one-frame mailbox, stream
// selection, the caps that follow the stream, and container frames decoded
// by decodebin against ffmpeg's decode of the same stream.
#include "keldo/gui/qml/gst_base_type_source.h"

#include "gst_video_frames.h"

#include "support/component/gst_test_support.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gst/app/gstappsink.h>
#include <gst/base/gstpushsrc.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace keldo::test
{
namespace
{

using keldo::gui::qml::Gst_base_type_source;
using keldo::lyr::Source_address;

// An empty `streams` leaves the "streams" parameter out altogether instead of setting it to an
// empty text; the tests use this form for "any stream". The single description is default-made, so
// whatever a test later reads from `descriptions().front()` was added by the source.
std::shared_ptr<Gst_base_type_source> make_source(const std::string& streams = {})
{
    Source_address address{"cam view", {}};
    if (!streams.empty())
        address.parameters["streams"] = streams;
    return std::make_shared<Gst_base_type_source>(address, std::vector<keldo::tsf::Description>{{}});
}

// Returns a copy, so the bytes stay valid after the caller has unreferenced the sample. The sample
// must not be null; the callers assert that first.
std::string sample_bytes(GstSample* sample)
{
    // The buffer is borrowed from the sample: it is unmapped below but not unreferenced.
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    std::string bytes(reinterpret_cast<const char*>(map.data), map.size);
    gst_buffer_unmap(buffer, &map);
    return bytes;
}

// The size is read from the negotiated caps, not from the number of bytes. A field missing from
// the caps leaves its 0, so the comparison in a test fails instead of reading an unset value.
std::pair<int, int> sample_size(GstSample* sample)
{
    const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    int width = 0;
    int height = 0;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    return {width, height};
}

// The source's element, then (optionally) decodebin and a converter to I420,
// then an appsink "out"; counts the buffers that leave the element.
class Element_pipeline
{
  public:
    // The element must already exist, so the tests push a frame before they build the pipeline.
    // With `decode` the chain is linked in two halves, element to decodebin and converter to sink,
    // because decodebin has no source pad until it has looked at the data.
    Element_pipeline(GstElement* element, bool decode)
    {
        pipeline_ = gst_pipeline_new(nullptr);
        sink_ = gst_element_factory_make("appsink", "out");
        // Without "sync" the sink hands samples over as they arrive and doesn't wait for their
        // timestamps. A "max-buffers" of 0 means no limit, so a test that pulls late neither
        // blocks the streaming thread nor holds back the count of pushed buffers.
        g_object_set(sink_, "sync", FALSE, "max-buffers", 0u, nullptr);
        gst_bin_add_many(GST_BIN(pipeline_), GST_ELEMENT(gst_object_ref(element)), sink_, nullptr);
        if (decode)
        {
            GstElement* decodebin = gst_element_factory_make("decodebin", nullptr);
            GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
            GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
            GstCaps* i420 = gst_caps_from_string("video/x-raw,format=I420");
            g_object_set(filter, "caps", i420, nullptr);
            // The filter's property keeps its own reference to the caps, so the local one is
            // dropped here.
            gst_caps_unref(i420);
            gst_bin_add_many(GST_BIN(pipeline_), decodebin, convert, filter, nullptr);
            gst_element_link(element, decodebin);
            gst_element_link_many(convert, filter, sink_, nullptr);
            // Joins the two halves once decodebin shows its decoded pad. GStreamer calls this from
            // a streaming thread through a C function pointer, so the lambda can't capture
            // anything and gets the converter as user data.
            g_signal_connect(decodebin, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer convert) {
                                 GstPad* sink_pad = gst_element_get_static_pad(GST_ELEMENT(convert), "sink");
                                 gst_pad_link(pad, sink_pad);
                                 gst_object_unref(sink_pad);
                             }),
                             convert);
        }
        else
        {
            gst_element_link(element, sink_);
        }
        GstPad* pad = gst_element_get_static_pad(element, "src");
        // The probe runs on the streaming thread before the next element handles the buffer. The
        // count therefore says that a frame has left the source, not that it was decoded or has
        // reached the sink. Returning OK lets the buffer pass and keeps the probe installed.
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
                          +[](GstPad*, GstPadProbeInfo*, gpointer pushed) {
                              ++*static_cast<std::atomic<int>*>(pushed);
                              return GST_PAD_PROBE_OK;
                          },
                          &pushed_, nullptr);
        gst_object_unref(pad);
    }
    ~Element_pipeline()
    {
        // Going to NULL stops the streaming threads, which must happen before `pushed_` goes away,
        // since the probe writes to it. GStreamer also requires an element to be in the NULL state
        // before its last reference is dropped.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }

    // Only asks for the state change and doesn't wait for it to finish; the time-out in `pull`
    // covers the start-up as well.
    void play() { gst_element_set_state(pipeline_, GST_STATE_PLAYING); }
    // The next sample, or null after the time-out.
    GstSample* pull(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        // GStreamer counts in nanoseconds: 300 ms becomes 300 * 1,000,000. The caller owns the
        // returned sample and must unreference it.
        return gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), static_cast<GstClockTime>(timeout.count()) * GST_MSECOND);
    }
    int pushed() const { return pushed_; }

  private:
    // The pipeline is the one reference this class releases; `sink_` is borrowed from it and is
    // valid just as long.
    GstElement* pipeline_;
    GstElement* sink_;
    // Written by the streaming thread and read by the test's thread, hence atomic.
    std::atomic<int> pushed_{0};
};

TEST(Gst_base_type_src, the_static_plugin_and_its_element_describe_themselves)
{
    gst_init_once();
    // Made before the registry is asked, so that a registration done while constructing a source
    // is already in place.
    const auto source = make_source();
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "stats");
    ASSERT_NE(plugin, nullptr);
    EXPECT_STREQ(gst_plugin_get_description(plugin), "Video Stats Plugin");
    EXPECT_STREQ(gst_plugin_get_version(plugin), "1.0.0");
    EXPECT_STREQ(gst_plugin_get_license(plugin), "Proprietary");
    EXPECT_STREQ(gst_plugin_get_source(plugin), "keldo");
    EXPECT_STREQ(gst_plugin_get_package(plugin), "Keldo Base Type Source plugin");
    EXPECT_STREQ(gst_plugin_get_origin(plugin), "https://keldo.dev");
    // A plugin registered from within the program was not loaded from a file and so has no file
    // name.
    EXPECT_EQ(gst_plugin_get_filename(plugin), nullptr);
    gst_object_unref(plugin);

    GstElementFactory* factory = gst_element_factory_find("gstkeldobasetypesrc");
    ASSERT_NE(factory, nullptr);
    // Rank NONE keeps autoplugging elements from choosing this source by themselves; it has to be
    // asked for by name.
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)), static_cast<guint>(GST_RANK_NONE));
    EXPECT_STREQ(gst_plugin_feature_get_plugin_name(GST_PLUGIN_FEATURE(factory)), "stats");
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME),
                 "Keldo Base Type Video Source");
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS), "Source/Video");
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_DESCRIPTION),
                 "A video src that pushes video from keldo base types");
    EXPECT_NE(std::string(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_AUTHOR)).find("Keldo"),
              std::string::npos);
    // The list and its templates belong to the factory and are not freed here. The cast is needed
    // only because `g_list_length` takes a non-const list.
    const GList* templates = gst_element_factory_get_static_pad_templates(factory);
    ASSERT_EQ(g_list_length(const_cast<GList*>(templates)), 1u);
    const auto* pad_template = static_cast<const GstStaticPadTemplate*>(templates->data);
    EXPECT_STREQ(pad_template->name_template, "src");
    EXPECT_EQ(pad_template->direction, GST_PAD_SRC);
    EXPECT_EQ(pad_template->presence, GST_PAD_ALWAYS);
    GstCaps* caps = gst_static_caps_get(const_cast<GstStaticCaps*>(&pad_template->static_caps));
    EXPECT_TRUE(gst_caps_is_any(caps));
    gst_caps_unref(caps);
    GType type = gst_element_factory_get_element_type(factory);
    EXPECT_STREQ(g_type_name(type), "GstKeldoBaseTypeSrc");
    EXPECT_TRUE(g_type_is_a(type, GST_TYPE_PUSH_SRC));
    gst_object_unref(factory);

    // A second source registers nothing again; descriptions get their transport.
    const auto second = make_source();
    EXPECT_EQ(second->descriptions().front().get<std::string>("transport"), "0");
}

TEST(Gst_base_type_src, two_frames_before_playing_push_only_the_second_and_then_nothing)
{
    gst_init_once();
    const auto source = make_source();
    std::atomic<int> ready{0};
    // Connected before the first push, because the signal comes with the first usable frame. The
    // check after the second push doesn't wait, so the signal must have been given by the time
    // `push` returns, and just once for both frames.
    source->element_ready().connect([&](GstElement*) { ++ready; });
    source->push(frame_message({rgb_frame(64, 48, 10)}));
    source->push(frame_message({rgb_frame(64, 48, 200)}));
    EXPECT_EQ(ready.load(), 1);
    ASSERT_TRUE(source->element());
    EXPECT_EQ(source->video_size(), std::make_pair(64, 48));

    Element_pipeline pipe(source->element().get(), false);
    pipe.play();
    GstSample* sample = pipe.pull();
    ASSERT_NE(sample, nullptr);
    // 64 * 48 * 3 = 9216 bytes, all 200. The first frame was filled with 10, so one byte of it
    // would show.
    EXPECT_EQ(sample_bytes(sample), std::string(64 * 48 * 3, static_cast<char>(200)));
    EXPECT_EQ(sample_size(sample), std::make_pair(64, 48));
    gst_sample_unref(sample);
    // A short time-out, since here the expected result is that nothing comes. The check doesn't
    // end the test, so a sample that does come is still released.
    sample = pipe.pull(std::chrono::milliseconds(300));
    EXPECT_EQ(sample, nullptr);
    if (sample)
        gst_sample_unref(sample);

    // Caps queries see the stream's caps, narrowed by a filter.
    GstPad* pad = gst_element_get_static_pad(source->element().get(), "src");
    // The stream is raw RGB by now: intersecting its caps with an H.264 filter leaves nothing,
    // while "video/x-raw" leaves the stream's own caps.
    for (const auto& [filter_text, empty] : {std::pair<const char*, bool>{"video/x-h264", true},
                                            std::pair<const char*, bool>{"video/x-raw", false}})
    {
        GstCaps* filter = gst_caps_from_string(filter_text);
        GstCaps* caps = gst_pad_query_caps(pad, filter);
        EXPECT_EQ(gst_caps_is_empty(caps), empty) << filter_text;
        gst_caps_unref(caps);
        // The query only borrows the filter, so both the filter and the result are released in
        // each round.
        gst_caps_unref(filter);
    }
    gst_object_unref(pad);

    // Frames given while playing go out too.
    source->push(frame_message({rgb_frame(64, 48, 77)}));
    sample = pipe.pull();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample_bytes(sample), std::string(64 * 48 * 3, static_cast<char>(77)));
    gst_sample_unref(sample);
}

TEST(Gst_base_type_src, frames_come_from_the_entry_of_the_selected_stream_only)
{
    gst_init_once();
    struct Case
    {
        const char* name;
        std::string streams;
        std::vector<Video_frame> frames;
        // The expected size and byte value of the frame pushed; 0: no caps.
        int width;
        unsigned char value;
    };
    // With no stream indices in the list, `add_frame` writes none into the Data entry.
    auto without_indices = rgb_frame(32, 16, 5);
    without_indices.streams.clear();
    // The two streams differ in both size and fill value, so taking the caps from one entry and
    // the bytes from the other would be noticed.
    auto stream_0 = rgb_frame(32, 16, 1);
    auto stream_1 = rgb_frame(16, 8, 2);
    stream_1.streams = {"1"};
    auto no_metadata_first = rgb_frame(8, 8, 3);
    const std::vector<Case> cases = {
        {"stream 1 of two", "1", {stream_0, stream_1}, 16, 2},
        {"any stream takes the first", "", {stream_0, stream_1}, 32, 1},
        {"no stream indices", "", {without_indices}, 0, 0},
        {"no entry of the stream", "3", {stream_0, stream_1}, 0, 0},
    };
    for (const auto& c : cases)
    {
        // Opened before the push and anew for each case, so the count of 1 below covers exactly
        // this case's single message.
        Captured_gst_debug log("default", GST_LEVEL_ERROR);
        const auto source = make_source(c.streams);
        std::atomic<int> ready{0};
        source->element_ready().connect([&](GstElement*) { ++ready; });
        source->push(frame_message(c.frames));
        // These cases end here: without caps no element is announced, so there is nothing to build
        // a pipeline from.
        if (c.width == 0)
        {
            EXPECT_EQ(ready.load(), 0) << c.name;
            EXPECT_FALSE(source->video_size()) << c.name;
            EXPECT_EQ(log.count("No caps found for message: cam view"), 1u) << c.name;
            continue;
        }
        EXPECT_EQ(ready.load(), 1) << c.name;
        EXPECT_FALSE(log.contains("No caps found for message: cam view")) << c.name;
        Element_pipeline pipe(source->element().get(), false);
        pipe.play();
        GstSample* sample = pipe.pull();
        ASSERT_NE(sample, nullptr) << c.name;
        EXPECT_EQ(sample_size(sample).first, c.width) << c.name;
        // `rgb_frame` fills the whole picture with one value, so the first byte is enough to tell
        // which entry was pushed.
        EXPECT_EQ(static_cast<unsigned char>(sample_bytes(sample).at(0)), c.value) << c.name;
        gst_sample_unref(sample);
    }
}

TEST(Gst_base_type_src, a_raw_stream_that_changes_size_is_followed_through_decodebin)
{
    gst_init_once();
    const auto source = make_source();
    source->push(frame_message({rgb_frame(640, 480, 40)}));
    Element_pipeline pipe(source->element().get(), true);
    pipe.play();
    // The first picture is pulled before the second push. The mailbox holds one frame, so pushing
    // both at once could replace the 640 x 480 frame before it went out, and no size change would
    // take place.
    GstSample* sample = pipe.pull();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample_size(sample), std::make_pair(640, 480));
    gst_sample_unref(sample);

    source->push(frame_message({rgb_frame(320, 240, 40)}));
    sample = pipe.pull();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample_size(sample), std::make_pair(320, 240));
    // Every byte of the picture belongs to the new size: I420 of 320 x 240.
    EXPECT_EQ(sample_bytes(sample).size(), 320u * 240u * 3u / 2u);
    gst_sample_unref(sample);
    EXPECT_EQ(source->video_size(), std::make_pair(320, 240));
}

TEST(Gst_base_type_src, h264_container_frames_decode_to_the_pictures_ffmpeg_decodes)
{
    gst_init_once();
    Temporary_folder folder;
    constexpr int width = 320;
    constexpr int height = 240;
    const auto stream = h264_stream(folder.path(), width, height, 40);
    // An empty path means that the gst-launch-1.0 command failed.
    ASSERT_FALSE(stream.empty());
    const auto units = access_units(stream);
    const auto reference = ffmpeg_pictures(stream, width, height);
    // Both lists must hold all 40 frames, because pictures are compared by index further down. The
    // stream has no B-frames, so decoding order is also display order.
    ASSERT_EQ(units.size(), 40u);
    ASSERT_EQ(reference.size(), 40u);

    const auto source = make_source();
    const auto frame = [&](const std::string& bytes) {
        Video_frame f;
        f.codec = pbd::MediaCodecProperties::CODEC_ID_H264;
        f.pixel = pbd::VideoCodecProperties::PIX_FMT_YUV420P;
        f.width = width;
        f.height = height;
        f.bytes = bytes;
        return frame_message({f});
    };
    // The first unit goes in before the pipeline is built, since the element appears only once a
    // frame has given the caps.
    source->push(frame(units[0]));
    Element_pipeline pipe(source->element().get(), true);
    pipe.play();
    // One frame at a time, so that the mailbox drops none.
    for (std::size_t i = 1; i < units.size(); ++i)
    {
        // Waits until unit i - 1 has left the element: for i = 1 that is one buffer, `units[0]`.
        // Replacing a waiting unit would also spoil the pictures that are predicted from it, up to
        // the next key frame.
        ASSERT_TRUE(wait_until([&] { return pipe.pushed() >= static_cast<int>(i); }, std::chrono::seconds(30))) << i;
        source->push(frame(units[i]));
    }
    std::vector<std::string> pictures;
    // The decoder may keep its last pictures until more data comes.
    while (pictures.size() < units.size())
    {
        // With 40 units, the wait is 30 s while fewer than 32 pictures are there, as those must
        // come. For the last 8 it drops to 3 s, since the decoder may be holding them and waiting
        // longer would not help.
        GstSample* sample = pipe.pull(std::chrono::seconds(pictures.size() + 8 < units.size() ? 30 : 3));
        if (!sample)
            break;
        pictures.push_back(sample_bytes(sample));
        gst_sample_unref(sample);
    }
    // At least 32 of the 40 pictures are needed; this also catches a loop that ended early on a
    // time-out.
    ASSERT_GE(pictures.size(), units.size() - 8);
    // The pictures need to be close, not identical: over 40 dB means a mean squared error below
    // 65025 / 10000, about 6.5. `psnr` gives 0 for pictures of different length, so a wrong size
    // fails too. The loop above stops at `units.size()`, which keeps `reference[i]` in range.
    for (std::size_t i = 0; i < pictures.size(); ++i)
        EXPECT_GT(psnr(pictures[i], reference[i]), 40.0) << "picture " << i;
}

} // namespace
} // namespace keldo::test
