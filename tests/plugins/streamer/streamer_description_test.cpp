// What the three streamers tell about themselves, their properties in order
// with defaults, the launch tails of the SRT and UDP streamers, and the bad
// input they refuse.
#include "keldo/auth/default_credentials.h"
#include "keldo/auth/secret.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/ext/gst/pipeline/streamer_component.h"

#include "streamer_support.h"
#include "support/captured_log.h"
#include "support/component/probe_component.h"
#include "support/component/property_texts.h"

namespace keldo::test
{
namespace
{

TEST(Streamers, describe_themselves_and_declare_their_properties_in_order)
{
    struct Case
    {
        std::string plugin;
        std::string type_name;
        std::string display_name;
        std::string input_description;
        std::vector<std::string> keys;
    };
    // Shared by the SRT and UDP streamers, which must declare the same keys in the same order; a
    // key added to just one of them needs a list of its own.
    const std::vector<std::string> frame_keys{"network_interface", "host",    "host_override", "port", "path",
                                              "platform",          "override"};
    const Case cases[] = {
        {srt_plugin, "keldo::cmp::plg::rtsp::streamer::Srt_streamer", "SRT Streamer", "Video messages.",
         frame_keys},
        {udp_plugin, "keldo::cmp::plg::rtsp::streamer::Udp_streamer", "UDP Streamer", "Video messages.",
         frame_keys},
        {rtmp_plugin,
         "keldo::cmp::plg::streamer::rtmp::Rtmp_streamer",
         "RTMP Streamer",
         "Video and Audio messages.",
         {"location", "username", "password"}},
    };
    for (const auto& c : cases)
    {
        const auto component = create_plugin(c.plugin, "s");
        const auto& info = component->get_component_info();
        EXPECT_EQ(info.type_name(), c.type_name);
        EXPECT_EQ(info.display_name().str(), c.display_name);
        EXPECT_EQ(info.processing_policy(), 1);
        // Leaves the test if the count is wrong, before the pipe is looked up by name.
        ASSERT_EQ(info.input_pipes().size(), 1u);
        EXPECT_EQ(info.input_pipes().at("input").description().str(), c.input_description);
        EXPECT_TRUE(info.output_pipes().empty());
        // Taken as a copy because "host" may have to be put in. It goes to position 1, right
        // behind "network_interface", where frame_keys has it, so one expected list serves
        // machines with and without addresses.
        auto keys = keys_of(*component);
        // The machine may lack IPv4 addresses: then the override stands alone.
        if (!component->properties().find_property("host") && c.plugin != rtmp_plugin)
            keys.insert(keys.begin() + 1, "host");
        EXPECT_EQ(keys, c.keys) << c.plugin;
    }

    // Has to stay in scope for as long as `props` is used, which is a reference to the component's
    // properties.
    const auto srt = create_plugin(srt_plugin, "s");
    const auto& props = srt->properties();
    EXPECT_EQ(cmp::prop::value_as_unsigned(*props.get_property("port")), 5000u);
    EXPECT_EQ(cmp::prop::value_as_string(*props.get_property("platform")), "Unknown");
    EXPECT_EQ(props.get_property("platform")->description().str(),
              "The platform that is running the SRT stream.\nWhen running on a platform that is not in the "
              "list, set "
              "it to 'Other'.");
    EXPECT_EQ(cmp::prop::value_as_string(*props.get_property("network_interface")), "select");
    EXPECT_EQ(cmp::prop::value_as_string(*props.get_property("override")), "");

    // The RTMP streamer's login defaults are the build's device defaults; the
    // password is a secret.
    const auto rtmp = create_plugin(rtmp_plugin, "r");
    // The expected login is read from the same source the build uses, so the test holds whatever
    // defaults a build has, and no password stands in it. Reading the password through std::get
    // also checks its type, since a plain string would throw.
    const auto& defaults = auth::default_credentials("device");
    EXPECT_EQ(cmp::prop::value_as_string(*rtmp->properties().get_property("username")), defaults.user);
    EXPECT_EQ(std::get<auth::Secret>(rtmp->properties().get_property("password")->get_value()).text(),
              defaults.password);
    EXPECT_TRUE(rtmp->properties().get_property("password")->is_secret());
}

TEST(Streamers, launch_tails_quote_the_host)
{
    namespace p = ext::gst::pipeline;
    const std::string head = "appsrc name=videosrc ! video/x-h264 ! queue ! h264parse config-interval=-1 ! "
                             "video/x-h264,stream-format=byte-stream ! rtph264pay name=pay0 pt=96";
    // The head without its last element, the payloader. The SRT tail feeds a transport stream
    // muxer, which takes the parsed video and not RTP packets, so that element must go; the UDP
    // tail sends RTP and keeps the whole head.
    const std::string parsed = "appsrc name=videosrc ! video/x-h264 ! queue ! h264parse config-interval=-1 ! "
                               "video/x-h264,stream-format=byte-stream";
    struct Case
    {
        std::string host;
        std::string srt;
        std::string udp;
    };
    // An ordinary host, an empty one, and one with both characters that need a backslash inside
    // quotes: a"b\c has to appear as a\"b\\c in either tail.
    const Case cases[] = {
        {"127.0.0.1",
         parsed +
             R"( ! mpegtsmux alignment=7 ! srtserversink uri="srt://127.0.0.1:5000?mode=listener" latency=0 wait-for-connection=false)",
         head + R"(  ! udpsink auto-multicast=true ttl-mc=24 host="127.0.0.1" port=5000)"},
        {"",
         parsed +
             R"( ! mpegtsmux alignment=7 ! srtserversink uri="srt://:5000?mode=listener" latency=0 wait-for-connection=false)",
         head + R"(  ! udpsink auto-multicast=true ttl-mc=24 host="" port=5000)"},
        {R"(a"b\c)",
         parsed +
             R"( ! mpegtsmux alignment=7 ! srtserversink uri="srt://a\"b\\c:5000?mode=listener" latency=0 wait-for-connection=false)",
         head + R"(  ! udpsink auto-multicast=true ttl-mc=24 host="a\"b\\c" port=5000)"},
    };
    for (const auto& c : cases)
    {
        // The SRT function returns an optional. With "none" in place of an empty result, a refusal
        // shows up as a readable mismatch.
        EXPECT_EQ(p::srt_launch_description(head, c.host, "5000").value_or("none"), c.srt) << c.host;
        EXPECT_EQ(p::udp_launch_description(head, c.host, "5000"), c.udp) << c.host;
    }
    // H.265 loses its payloader too; a JPEG head cannot go into a transport stream.
    EXPECT_EQ(
        p::srt_launch_description("a ! h265parse ! rtph265pay name=pay0 pt=96", "h", "1").value_or(""),
        R"(a ! h265parse ! mpegtsmux alignment=7 ! srtserversink uri="srt://h:1?mode=listener" latency=0 wait-for-connection=false)");
    EXPECT_FALSE(p::srt_launch_description("a ! queue ! rtpjpegpay name=pay0", "h", "1"));

    // A host that tries to add an element stays the one host of udpsink.
    gst_init_once();
    // Unescaped, the quote would close the host's text, and the "!" would link a filesink behind
    // the udpsink.
    const std::string evil = R"(x" ! filesink location=/tmp/never)";
    const std::string launch = p::udp_launch_description("fakesrc", evil, "5000");
    // The text is only parsed and the pipeline never set to play, so nothing is sent and no file
    // written.
    GstElement* pipeline = gst_parse_launch(launch.c_str(), nullptr);
    ASSERT_NE(pipeline, nullptr);
    // The two are fakesrc and udpsink; an element smuggled in through the host would make three.
    EXPECT_EQ(GST_BIN_NUMCHILDREN(GST_BIN(pipeline)), 2);
    // GStreamer names unnamed elements by type and a running number for the whole process, so
    // "udpsink0" holds only while no udpsink was created earlier in this program. The call returns
    // a reference of its own, which is given back below.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "udpsink0");
    ASSERT_NE(sink, nullptr);
    gchar* host = nullptr;
    // Hands out a newly allocated copy of the text, which has to be freed with g_free, and only
    // after the comparison.
    g_object_get(sink, "host", &host, nullptr);
    EXPECT_EQ(std::string(host), evil);
    g_free(host);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
}

TEST(Streamers, refuse_bad_input)
{
    for (const auto& plugin : {srt_plugin, udp_plugin, rtmp_plugin})
    {
        SCOPED_TRACE(plugin);
        const auto values = base_values("x");
        try
        {
            create_plugin(plugin, "x", &values);
            ADD_FAILURE() << "constructed from properties";
        }
        catch (const std::exception& e)
        {
            EXPECT_NE(std::string(e.what()).find("does not support construction from properties"),
                      std::string::npos)
                << e.what();
        }
        // Created before the streamer, so that it is in place when the message is refused.
        Captured_log log;
        const auto component = running_streamer(plugin, {});
        // A message of the wrong type must be turned down by the return value and a log line, not
        // by an exception, which would end the test here.
        EXPECT_FALSE(component->receive("input", std::make_shared<Mistyped_base_type_message>(),
                                        cmp::Delivery_record{}));
        EXPECT_TRUE(log.mentions("Downcast failed.")) << plugin;
        component->stop_component();
    }
    // The platform takes only the table's storage texts.
    auto srt = create_plugin(srt_plugin, "x");
    // "Other" is the word the property's description shows to the user, but it is not the stored
    // form of that choice, so setting it has to throw.
    EXPECT_THROW(set_value(*srt, "platform", std::string("Other")), std::exception);
}

} // namespace
} // namespace keldo::test
