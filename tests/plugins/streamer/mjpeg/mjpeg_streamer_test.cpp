// The MJPEG Streamer component loaded from its plugin, in-process: what it
// declares, which items of its messages it serves, bad input, and its life
// cycle (it serves after every start, serves nothing once stopped, and a new
// initialize moves the server to the new port).
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/pb/container/media_message_builder.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"

#include "support/captured_log.h"
#include "support/component/plugin_components.h"
#include "support/component/property_texts.h"
#include "support/peers/free_port.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

// curl's answer (status line and headers included), or "" when nothing came.
std::string fetch(int port, const std::string& path)
{
    const std::string command =
        "curl -s -i --http1.0 --max-time 2 http://127.0.0.1:" + std::to_string(port) + path;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string got;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while (pipe && (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        got.append(buffer.data(), n);
    return got;
}

bool answers(int port)
{
    return fetch(port, "/video").rfind("HTTP/1.0 ", 0) == 0;
}

// The content of the first part of the stream at the path, or nothing when
// the answer is not the stream header.
std::optional<std::string> first_part(int port, const std::string& path)
{
    const auto got = fetch(port, path);
    if (got.rfind("HTTP/1.0 200 OK\r\n", 0) != 0)
        return std::nullopt;
    const std::regex part("--KeldoMJpegServer\r\nHTTP/1\\.0 200 OK\r\nContent-Length: (\\d+)\r\n"
                          "Content-Type: image/jpeg\r\nX-Timestamp: \\d+\r\n\r\n");
    std::smatch m;
    if (!std::regex_search(got, m, part))
        return std::nullopt;
    const auto start = static_cast<std::size_t>(m.position(0) + m.length(0));
    return got.substr(start, std::stoul(m[1].str()));
}

namespace pbc = keldo::pb::container::v1;
using Codec = pbc::data::MediaCodecProperties;

// One item: its codec (none: no codec description) and its bytes (none: no
// Buffer).
struct Item
{
    std::optional<int> codec;
    std::optional<std::string> bytes;
};

std::shared_ptr<const cmp::Message> message_of(const std::vector<Item>& items)
{
    auto message = std::make_shared<pbc::BaseType>();
    for (const auto& item : items)
    {
        auto& data = *message->add_data();
        if (item.codec)
            pb::container::Media_message_builder(data).video().codec_id(*item.codec);
        if (item.bytes)
            data.set_buffer(*item.bytes);
    }
    return base_type_message(message);
}

class Mjpeg_streamer : public ::testing::Test
{
  protected:
    Mjpeg_streamer() : component_(create_plugin("streamer_mjpeg", "under_test"))
    {
        set_value(*component_, "host_override", std::string("127.0.0.1"));
        set_value(*component_, "path", std::string("/video"));
        set_value(*component_, "framerate", 25.0);
    }
    ~Mjpeg_streamer() override { component_->stop_component(); }

    bool initialize_on(int port)
    {
        set_value(*component_, "port", static_cast<std::uint32_t>(port));
        return component_->initialize_component(cmp::Component_context());
    }

    std::shared_ptr<cmp::Component> component_;
};

TEST(Mjpeg_streamer_description, declares_itself_and_its_properties_in_order)
{
    const auto component = create_plugin("streamer_mjpeg", "described");
    const auto& info = component->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::streamer::Mjpeg_streamer");
    EXPECT_EQ(info.display_name().str(), "Mjpeg_streamer");
    ASSERT_EQ(info.input_pipes().size(), 1U);
    EXPECT_EQ(info.input_pipes().at("vin").description().str(), "Video messages.");
    EXPECT_TRUE(info.output_pipes().empty());
    auto keys = keys_of(*component);
    // Without IPv4 addresses on the machine the override stands alone.
    if (!component->properties().find_property("host"))
        keys.insert(keys.begin() + 1, "host");
    EXPECT_EQ(keys, (std::vector<std::string>{"network_interface", "host", "host_override", "port", "path",
                                              "framerate"}));
    const auto& props = component->properties();
    EXPECT_EQ(cmp::prop::value_as_string(*props.get_property("network_interface")), "select");
    EXPECT_EQ(cmp::prop::value_as_unsigned(*props.get_property("port")), 8080U);
    EXPECT_EQ(cmp::prop::value_as_string(*props.get_property("path")), "");
    EXPECT_EQ(std::get<double>(props.get_property("framerate")->get_value()), 1.0);
    EXPECT_EQ(props.get_property("framerate")->display_name().str(), "Framerate");
}

// Only MJPEG items with a Buffer replace the frame; of several, the last
// one stays.
TEST_F(Mjpeg_streamer, serves_the_last_mjpeg_item_with_a_buffer)
{
    const int port = free_loopback_port();
    ASSERT_TRUE(initialize_on(port));
    ASSERT_TRUE(component_->start_component());
    struct Case
    {
        const char* what;
        std::vector<Item> items;
        std::string served;
    };
    const Case cases[] = {
        {"two MJPEG items", {{Codec::CODEC_ID_MJPEG, "first"}, {Codec::CODEC_ID_MJPEG, "second"}}, "second"},
        {"MJPEG without a Buffer", {{Codec::CODEC_ID_MJPEG, std::nullopt}}, "second"},
        {"other codecs", {{Codec::CODEC_ID_H264, "h264"}, {Codec::CODEC_ID_MJPEGB, "mjpegb"}}, "second"},
        {"no codec", {{std::nullopt, "raw"}}, "second"},
        {"an empty message", {}, "second"},
        {"MJPEG among others",
         {{Codec::CODEC_ID_H264, "h264"}, {Codec::CODEC_ID_MJPEG, "third"}, {std::nullopt, "x"}},
         "third"},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(component_->receive("vin", message_of(c.items), cmp::Delivery_record{})) << c.what;
        EXPECT_EQ(first_part(port, "/video"), c.served) << c.what;
    }
}

// Before the first frame the stream path is unknown (404); the default path
// is empty, so no request ever matches it.
TEST_F(Mjpeg_streamer, serves_nothing_before_a_frame_and_nothing_at_the_default_path)
{
    const int port = free_loopback_port();
    ASSERT_TRUE(initialize_on(port));
    ASSERT_TRUE(component_->start_component());
    EXPECT_EQ(fetch(port, "/video").rfind("HTTP/1.0 404 Not Found\r\n", 0), 0U);
    ASSERT_TRUE(component_->stop_component());

    const auto unnamed = create_plugin("streamer_mjpeg", "unnamed");
    const int other = free_loopback_port();
    set_value(*unnamed, "host_override", std::string("127.0.0.1"));
    set_value(*unnamed, "port", static_cast<std::uint32_t>(other));
    ASSERT_TRUE(unnamed->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(unnamed->start_component());
    ASSERT_TRUE(
        unnamed->receive("vin", message_of({{Codec::CODEC_ID_MJPEG, "frame"}}), cmp::Delivery_record{}));
    for (const std::string path : {"/", "/video"})
        EXPECT_EQ(fetch(other, path).rfind("HTTP/1.0 404 Not Found\r\n", 0), 0U) << path;
    unnamed->stop_component();
}

TEST_F(Mjpeg_streamer, refuses_bad_input)
{
    const int port = free_loopback_port();
    ASSERT_TRUE(initialize_on(port));
    ASSERT_TRUE(component_->start_component());
    {
        Captured_log log;
        EXPECT_FALSE(component_->receive("vin", std::make_shared<Mistyped_base_type_message>(),
                                         cmp::Delivery_record{}));
        EXPECT_TRUE(log.mentions("Downcast failed."));
    }
    // A second streamer on the same port fails its initialize by the bind.
    const auto rival = create_plugin("streamer_mjpeg", "rival");
    set_value(*rival, "host_override", std::string("127.0.0.1"));
    set_value(*rival, "port", static_cast<std::uint32_t>(port));
    Captured_log log;
    EXPECT_FALSE(rival->initialize_component(cmp::Component_context()));
    EXPECT_TRUE(log.mentions("bind: "));
    EXPECT_TRUE(answers(port));
}

TEST_F(Mjpeg_streamer, serves_again_after_stop_and_start)
{
    const int port = free_loopback_port();
    ASSERT_TRUE(initialize_on(port));
    ASSERT_TRUE(component_->start_component());
    EXPECT_TRUE(answers(port));
    ASSERT_TRUE(component_->stop_component());
    EXPECT_FALSE(answers(port));
    ASSERT_TRUE(component_->start_component());
    EXPECT_TRUE(answers(port));
    ASSERT_TRUE(component_->stop_component());
    // The engine may initialize again before the next start.
    ASSERT_TRUE(initialize_on(port));
    ASSERT_TRUE(component_->start_component());
    EXPECT_TRUE(answers(port));
}

// The private context serves from initialize on: a second initialize with
// another port closes the first server, whose port binds again.
TEST_F(Mjpeg_streamer, initialize_with_another_port_moves_the_server)
{
    const int first = free_loopback_port();
    ASSERT_TRUE(initialize_on(first));
    EXPECT_TRUE(answers(first));
    int second = free_loopback_port();
    while (second == first)
        second = free_loopback_port();
    ASSERT_TRUE(initialize_on(second));
    EXPECT_TRUE(answers(second));
    EXPECT_FALSE(answers(first));
    ASSERT_TRUE(initialize_on(first));
    EXPECT_TRUE(answers(first));
    EXPECT_FALSE(answers(second));
    ASSERT_TRUE(component_->start_component());
    EXPECT_TRUE(answers(first));
}

} // namespace
} // namespace keldo::test
