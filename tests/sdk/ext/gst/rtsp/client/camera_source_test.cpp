// The RTSP library's source of a camera: read through the relay for every
// address the library reaches over plain TCP, direct over TLS and HTTP
// tunnels; and made nowhere else in the system, so that no reader of a camera
// hands the library the camera's bytes unbounded.
#include "keldo/ext/gst/rtsp/client/camera_source.h"

#include "support/component/gst_test_support.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

using keldo::ext::gst::rtsp::client::Camera_source;

std::string proxy_of(GstElement* source)
{
    gchar* proxy = nullptr;
    g_object_get(source, "proxy", &proxy, nullptr);
    std::string text = proxy ? proxy : "";
    g_free(proxy);
    return text;
}

TEST(Camera_source, reads_plain_tcp_addresses_through_the_relay_and_tls_and_http_tunnels_direct)
{
    gst_init_once();
    struct Case
    {
        const char* location;
        bool relayed;
    };
    for (const Case& c :
         {Case{"rtsp://127.0.0.1:8554/stream", true}, Case{"rtspt://127.0.0.1/stream", true},
          Case{"rtspu://127.0.0.1:8554/stream", true}, Case{"rtsp://[::1]:8554/stream", true},
          Case{"rtsps://127.0.0.1:8554/stream", false}, Case{"rtsph://127.0.0.1/stream", false},
          Case{"rtspsh://127.0.0.1/stream", false}, Case{"rtspst://127.0.0.1/stream", false}})
    {
        SCOPED_TRACE(c.location);
        Camera_source camera(c.location, "test");
        GstElement* made = camera.make_element("camera", 100);
        ASSERT_NE(made, nullptr);
        auto* source = GST_ELEMENT(gst_object_ref_sink(made));
        gchar* location = nullptr;
        guint latency = 0;
        g_object_get(source, "location", &location, "latency", &latency, nullptr);
        EXPECT_STREQ(location, c.location);
        EXPECT_EQ(latency, 100u);
        g_free(location);
        EXPECT_EQ(std::regex_match(proxy_of(source), std::regex(R"(127\.0\.0\.1:[1-9][0-9]*)")), c.relayed)
            << proxy_of(source);
        gst_object_unref(source);
    }
}

TEST(Camera_sources, are_made_only_by_the_camera_source)
{
    // The library's source as a factory argument, a launch text that starts
    // with it, and the elements that choose it for an rtsp:// address.
    static const std::regex making(
        R"(\(\s*"rtspsrc"|"rtspsrc\s+\w+=|\b(uridecodebin3?|urisourcebin|playbin3?|gst_element_make_from_uri)\b)");
    const auto found = source_lines_matching(
        source_root(__FILE__), {"sdk/src", "plugins", "extensions", "apps"}, making,
        [](const std::string& relative, const std::string& code)
        {
            static const std::regex through_camera_source(R"((\.|->)make_element\s*\()");
            return relative == "sdk/src/keldo/ext/gst/rtsp/client/camera_source.cpp" ||
                   std::regex_search(code, through_camera_source);
        });
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

} // namespace
} // namespace keldo::test
