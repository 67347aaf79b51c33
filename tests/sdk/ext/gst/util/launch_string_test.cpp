// The launch-string builder: heads by codec and platform, the override
// split, the joining and the quoting of values for the launch syntax, and
// that what it writes parses.
#include "keldo/ext/gst/pb/metadata_conversion.h"
#include "keldo/ext/gst/util/launch_string.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/component/gst_test_support.h"
#include "support/data/video_metadata.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

namespace keldo::test
{
namespace
{

namespace data = keldo::pb::container::v1::data;
using keldo::ext::gst::util::build_launch_description;
using keldo::ext::gst::util::Platform;

// Compares the launch strings that build_launch_description writes with whole expected strings,
// then lets GStreamer parse and play them. The expected heads are put together from the two
// constants here. The last test also cuts src off the front of a built head to put a runnable
// source in its place, so src has to match the builder's opening character for character. Quoting
// is tested twice: against literal results, and by reading a quoted value back as an element name.
const std::string src = "appsrc name=videosrc is-live=true do-timestamp=true format=GST_FORMAT_TIME";
// The encoder part expected for raw video on Platform::Other, and also for a platform value that
// the table does not list. An override takes its place.
const std::string other_chain =
    "video/x-raw,interlace-mode=progressive ! videoconvert ! x264enc tune=zerolatency ! "
    "video/x-h264,profile=baseline ! h264parse config-interval=-1";

// std::nullopt leaves a protobuf field unset, which differs from setting it to 0. codec(14) gives
// YUV420P at 640x480; codec(28, false) has a codec id but no video extension, and the later
// arguments are then ignored.
data::MediaCodecProperties
codec(std::optional<std::int32_t> id, bool video = true,
      std::optional<std::int32_t> pixel_format = data::VideoCodecProperties::PIX_FMT_YUV420P,
      std::optional<std::uint32_t> width = 640, std::optional<std::uint32_t> height = 480)
{
    data::MediaCodecProperties properties;
    if (id)
        properties.set_codecid(static_cast<data::MediaCodecProperties::MediaCodecId>(*id));
    // MutableExtension creates the extension when it is called, so it must stay inside this
    // branch. Called outside, it would leave an empty extension where the test needs none.
    if (video)
    {
        auto& v = *properties.MutableExtension(data::VideoCodecProperties::VideoProperties);
        if (pixel_format)
            v.set_pixelformat(static_cast<data::VideoCodecProperties::PixelFormatType>(*pixel_format));
        if (width)
            v.set_width(*width);
        if (height)
            v.set_height(*height);
    }
    return properties;
}

// Searches for a value that protobuf accepts but gst_video_format_name answers with an empty name,
// so the test does not rely on one fixed format staying unmapped. The validity check comes first,
// so only declared values are looked up. -1 means that none below 400 was found.
std::int32_t unmapped_pixel_format()
{
    for (std::int32_t f = 0; f < 400; ++f)
        if (data::VideoCodecProperties::PixelFormatType_IsValid(f) &&
            ext::gst::pb::gst_video_format_name(f).empty())
            return f;
    return -1;
}

// An empty head means that the builder gives up: no codec id, no video properties, or raw video
// without a usable pixel format. An unknown codec is a different case and still gets the source
// element alone.
TEST(Launch_string, heads_by_codec_and_platform)
{
    struct Case
    {
        const char* what;
        data::MediaCodecProperties codec;
        Platform platform;
        std::string override_text;
        // The expected unit depends on the encoder: 5000 becomes bitrate=5000000 in the Tegra row,
        // stays 5000 in the Freescale row and does not appear in the VAAPI row.
        int bitrate;
        std::string head;
    };
    // Codec id 14 takes the raw path, the one where platform, override and bitrate change the
    // result. The h264 row passes all three to show that they have no effect there.
    const auto raw = codec(14);
    // I420 is the GStreamer name for PIX_FMT_YUV420P. The sizes are the defaults of codec(), and
    // 30/1 is the rate passed in the loop below.
    const std::string raw_caps = "video/x-raw,format=I420,width=640,height=480,framerate=30/1";
    const Case cases[] = {
        {"no codec id", codec(std::nullopt), Platform::Other, "", 0, ""},
        {"no video properties", codec(28, false), Platform::Other, "", 0, ""},
        {"raw without pixel format", codec(14, true, std::nullopt), Platform::Other, "", 0, ""},
        {"raw with unmapped pixel format", codec(14, true, unmapped_pixel_format()), Platform::Tegra, "", 0,
         ""},
        {"unknown codec", codec(12345), Platform::Other, "", 0, src},
        {"mpeg1 as transport stream", codec(1), Platform::Other, "", 0,
         src + " ! queue ! tsdemux ! h264parse config-interval=-1 ! video/x-h264,stream-format=byte-stream ! "
               "rtph264pay name=pay0 pt=96"},
        {"mjpeg", codec(8), Platform::Other, "", 0,
         src + " ! video/x-jpeg,width=640,height=480 ! queue ! rtpjpegpay name=pay0"},
        {"h264 ignores platform and override", codec(28), Platform::Tegra, "x ! y !", 500,
         src + " ! video/x-h264 ! queue ! h264parse config-interval=-1 ! "
               "video/x-h264,stream-format=byte-stream ! "
               "rtph264pay name=pay0 pt=96"},
        {"hevc", codec(1211250229), Platform::Other, "", 0,
         src + " ! video/x-h265 ! queue ! h265parse ! video/x-h265,stream-format=byte-stream ! "
               "rtph265pay name=pay0 pt=96"},
        {"raw on other", raw, Platform::Other, "", 0,
         src + " ! " + raw_caps + " ! queue ! " + other_chain +
             " ! queue ! rtph264pay config-interval=-1 name=pay0 pt=96"},
        {"raw on a value outside the table", raw, static_cast<Platform>(9), "", 0,
         src + " ! " + raw_caps + " ! queue ! " + other_chain +
             " ! queue ! rtph264pay config-interval=-1 name=pay0 pt=96"},
        {"raw on tegra", raw, Platform::Tegra, "", 5000,
         src + " ! " + raw_caps +
             " ! queue ! nvvidconv ! omxh264enc profile=high bitrate=5000000 ! video/x-h264,profile=high ! "
             "queue ! "
             "rtph264pay config-interval=-1 name=pay0 pt=96"},
        {"raw on freescale", raw, Platform::Freescale, "", 5000,
         src + " ! " + raw_caps +
             " ! queue ! video/x-raw,interlace-mode=progressive ! imxg2dvideotransform ! "
             "imxipuvideotransform ! "
             "imxvpuenc_h264 bitrate=5000 idr-interval=10 ! "
             "video/x-h264,alignment=au,stream-format=byte-stream,profile=high ! queue ! "
             "rtph264pay config-interval=-1 name=pay0 pt=96"},
        {"raw on vaapi", raw, Platform::Vaapi, "", 5000,
         src + " ! " + raw_caps +
             " ! queue ! video/x-raw,interlace-mode=progressive ! vaapipostproc ! video/x-raw,format=I420 ! "
             "vaapih264enc ! video/x-h264,profile=high ! queue ! rtph264pay config-interval=-1 name=pay0 "
             "pt=96"},
        // The override: what an "!" ends is used, the rest is not.
        {"override of two ended elements", raw, Platform::Tegra, "videoconvert ! x264enc bframes=2 !", 5000,
         src + " ! " + raw_caps +
             " ! queue ! videoconvert  !  x264enc bframes=2  ! queue ! "
             "rtph264pay config-interval=-1 name=pay0 pt=96"},
        {"override with an unended last element", raw, Platform::Other, "videoconvert ! x264enc", 0,
         src + " ! " + raw_caps +
             " ! queue ! videoconvert  ! queue ! rtph264pay config-interval=-1 name=pay0 pt=96"},
        {"override without any !", raw, Platform::Other, "x264enc", 0,
         src + " ! " + raw_caps + " ! queue ! queue ! rtph264pay config-interval=-1 name=pay0 pt=96"},
    };
    // The double spaces in the override rows come from cutting at "!" without trimming:
    // "videoconvert " followed by " ! " gives "videoconvert  ! ". An override without any "!"
    // leaves nothing to use, and the two queues then follow each other; the platform's own encoder
    // is not put back.
    for (const auto& c : cases)
        EXPECT_EQ(build_launch_description(c.codec, rational(30, 1), c.platform, c.override_text, c.bitrate),
                  c.head)
            << c.what;

    // Unset sizes and frame rate are written as 0.
    data::Rational unset;
    // Pixel format 0 is a set value and gives I420, while the std::nullopt row above gives an
    // empty head. Missing sizes or a missing rate do not stop the builder.
    EXPECT_EQ(build_launch_description(codec(14, true, 0, std::nullopt, std::nullopt), unset, Platform::Other,
                                       "", 0),
              src + " ! video/x-raw,format=I420,width=0,height=0,framerate=0/0 ! queue ! " + other_chain +
                  " ! queue ! rtph264pay config-interval=-1 name=pay0 pt=96");
}

// The table keeps a storage text, which can be turned back into a value, apart from a display
// text. They may differ: Platform::Other is stored as "Unknown" but displayed as "Other".
TEST(Launch_string, platform_table_joining_and_quoting)
{
    const auto& table = ext::gst::util::platform_enum_info();
    // With only these four values listed, the 9 in the test above lies outside the table.
    EXPECT_EQ(table.values(), (std::set<Enum_info::value_type>{0, 1, 2, 3}));
    EXPECT_EQ(table.storage_text(Platform::Other), "Unknown");
    EXPECT_EQ(table.display_text(Platform::Other).str(), "Other");
    EXPECT_EQ(table.storage_text(Platform::Vaapi), "vaapi");
    EXPECT_EQ(table.description(Platform::Tegra).str(), "NVIDIA Tegra platform.");
    EXPECT_EQ(table.enum_from_storage_string<Platform>("freescale"), Platform::Freescale);
    // Display texts are not accepted as storage texts, and an unknown text throws instead of
    // falling back to a default value.
    EXPECT_THROW(table.value_from_storage_string("Other"), Bad_enum_storage_string);

    // The separator goes between elements only, none at the end, and "b c" stays one element with
    // its own space.
    EXPECT_EQ(ext::gst::util::join_launch_elements({"a", "b c", "d"}), "a ! b c ! d");
    // EXPECT_THROW would check only the type, and the message matters here too. FAIL() is reached
    // only when the call returns normally.
    try
    {
        ext::gst::util::join_launch_elements({});
        FAIL();
    }
    catch (const ext::gst::util::Bad_component_list& e)
    {
        EXPECT_STREQ(e.what(), "keldo::ext::gst::pipeline: Gstreamer component list incorrect.");
    }

    // Even an empty value gets its quotes. Inside them a double quote and a backslash each get a
    // backslash in front. In the last row this keeps the "!" within the string, so no filesink
    // element begins there.
    const std::pair<const char*, const char*> quoted[] = {
        {"", R"("")"},
        {"127.0.0.1", R"("127.0.0.1")"},
        {R"(a"b)", R"("a\"b")"},
        {R"(a\b)", R"("a\\b")"},
        {R"(x" ! filesink location=/tmp/f)", R"("x\" ! filesink location=/tmp/f")"},
    };
    for (const auto& [text, expected] : quoted)
        EXPECT_EQ(ext::gst::util::quote_launch_value(text), expected) << text;
}

// Each quoted value reaches its element whole: GStreamer's parser reads back
// exactly the text, and makes no further element of it.
TEST(Launch_string, quoted_values_parse_back_unchanged)
{
    gst_init_once();
    // Apart from the first, these values hold characters that mean something to the launch syntax.
    // The last one ends in a backslash, which, left unescaped, would escape the closing quote.
    const char* values[] = {"plain",
                            "two words",
                            R"(a"b)",
                            R"(back\slash)",
                            "bang ! fakesink name=extra",
                            R"(x" ! fakesink name=extra2 ! ")",
                            "trailing\\"};
    for (const char* value : values)
    {
        const std::string launch =
            "fakesrc name=" + ext::gst::util::quote_launch_value(value) + " ! fakesink";
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
        // gst_parse_launch can set an error and still return a pipeline, so the error is checked
        // and not the pointer.
        ASSERT_EQ(error, nullptr) << launch;
        GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline));
        int count = 0;
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK)
        {
            ++count;
            // The iterator puts a reference to the element into item. The reset drops it, so that
            // the same GValue can take the next element.
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        // The two are fakesrc and fakesink. A value that broke out of its quotes would add a
        // third.
        EXPECT_EQ(count, 2) << launch;
        // The lookup compares the whole name, so one lost or added backslash gives null. A found
        // element comes with a new reference, which is released below.
        GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), value);
        EXPECT_NE(source, nullptr) << launch;
        if (source)
            gst_object_unref(source);
        gst_object_unref(pipeline);
    }
}

// Every head that runs on this machine (the Other chain, the override and the
// parser heads) plays: with its application source replaced by a source of
// that codec and a fake sink after the payloader, GStreamer parses it and
// takes it to PLAYING with data flowing, without an error. JPEG frames come
// from a file without caps, as the application source gives them: the head's
// caps filter names them.
TEST(Launch_string, heads_that_run_here_play)
{
    gst_init_once();
    Temporary_folder folder;
    const auto jpeg = (folder.path() / "frame.jpg").string();
    // Makes a single frame of 640x480, the size that the codec(8) head names in its caps filter.
    ASSERT_EQ(
        std::system(
            ("gst-launch-1.0 -q videotestsrc num-buffers=1 ! video/x-raw,format=I420,width=640,height=480 ! "
             "jpegenc ! filesink location=" +
             jpeg)
                .c_str()),
        0);
    const std::string raw_source = "videotestsrc";
    // The H.264, HEVC and transport stream heads name no size or rate, so both are fixed here,
    // ahead of the encoder that each row adds.
    const std::string encoded = "videotestsrc ! video/x-raw,width=640,height=480,framerate=30/1 ! ";
    struct Case
    {
        const char* what;
        data::MediaCodecProperties codec;
        std::string override_text;
        std::string source;
    };
    // Each source ends in what its head expects first: the codec(1) head begins with tsdemux, so
    // its row ends in mpegtsmux. loop=true repeats the one JPEG file, which would otherwise end
    // the stream after a frame.
    const Case cases[] = {
        {"raw on other", codec(14), "", raw_source},
        {"raw with an override", codec(14), "videoconvert ! x264enc tune=zerolatency ! ", raw_source},
        {"h264", codec(28), "", encoded + "x264enc tune=zerolatency"},
        {"hevc", codec(1211250229), "", encoded + "x265enc tune=zerolatency"},
        {"mjpeg", codec(8), "", "multifilesrc loop=true location=" + jpeg},
        {"mpeg transport stream", codec(1), "", encoded + "x264enc tune=zerolatency ! mpegtsmux"},
    };
    for (const auto& c : cases)
    {
        const std::string head =
            build_launch_description(c.codec, rational(30, 1), Platform::Other, c.override_text, 0);
        // The next step cuts by length alone, so the head must be known to begin with src. rfind
        // with position 0 tests just that.
        ASSERT_EQ(head.rfind(src, 0), 0u) << c.what;
        // What is left of the head starts with its own " ! ", so it joins the source directly.
        const std::string launch = c.source + head.substr(src.size()) + " ! fakesink sync=false";
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
        ASSERT_EQ(error, nullptr) << c.what << ": " << error->message;
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstState state = GST_STATE_NULL;
        // The change to PLAYING may still be under way when set_state returns, so this waits up to
        // 20 seconds. The sink needs a first buffer to get there, so success shows that data
        // passed the payloader.
        EXPECT_EQ(gst_element_get_state(pipeline, &state, nullptr, 20 * GST_SECOND), GST_STATE_CHANGE_SUCCESS)
            << c.what << ": " << launch;
        EXPECT_EQ(state, GST_STATE_PLAYING) << c.what;
        GstBus* bus = gst_element_get_bus(pipeline);
        // Leaves 200 ms for an error that shows only once data flows; null is the good result.
        GstMessage* failure = gst_bus_timed_pop_filtered(bus, 200 * GST_MSECOND, GST_MESSAGE_ERROR);
        EXPECT_EQ(failure, nullptr) << c.what << ": " << launch;
        if (failure)
            gst_message_unref(failure);
        gst_object_unref(bus);
        // GStreamer requires an element to be in the NULL state before its last reference is
        // dropped.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

} // namespace
} // namespace keldo::test
