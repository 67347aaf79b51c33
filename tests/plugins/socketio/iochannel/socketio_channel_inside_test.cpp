// The Socket.IO Channel component loaded as the service loads it and run in
// this process against npm's socket.io server: a new start on another
// channel listens to that channel alone; and how a channel address splits
// into its server and channel.
#include "channel_address.h"

#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/component/running_component.h"
#include "support/peers/socketio_peer.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

using json = nlohmann::json;
using namespace std::chrono_literals;
namespace pbc = keldo::pb::container::v1;
using cmp::plg::socketio::iochannel::split_channel_url;

std::shared_ptr<const cmp::Message> source_message(const std::string& source)
{
    pbc::BaseType message;
    message.set_sourceid(source);
    return base_type_message(message);
}

// The source ids of what left on "out".
std::vector<std::string> sources_out(const Component_outputs& outputs)
{
    std::vector<std::string> sources;
    for (const auto& message : outputs.on("out"))
        sources.push_back(container_of(message).sourceid());
    return sources;
}

TEST(Socketio_channel_inside, a_new_start_on_another_channel_drops_the_old_channels_listener)
{
    Socketio_peer peer;
    const std::string server = "http://localhost:" + std::to_string(peer.port());
    const auto values = stored_component_values({{"sio_channel_name", server + "/loopback"}});
    auto component = create_plugin("socketio_iochannel", "under_test", &values);
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(component->start_component());
    ASSERT_TRUE(peer.wait_for_count("connection", 1));
    // Until the client is open, what it is handed is dropped: send until the echo comes.
    ASSERT_TRUE(wait_until(
        [&]
        {
            component->receive("in", source_message("first"), {});
            return !outputs.on("out").empty();
        },
        20s));
    EXPECT_EQ(sources_out(outputs).at(0), "first");

    ASSERT_TRUE(component->stop_component());
    set_value(*component, "sio_channel_name", std::string(server + "/room1"));
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(component->start_component());
    ASSERT_TRUE(peer.wait_for_count("connection", 2));
    const std::size_t echoed = peer.events("loopback").size();
    ASSERT_TRUE(wait_until(
        [&]
        {
            component->receive("in", source_message("second"), {});
            return !peer.events("data").empty();
        },
        20s));
    EXPECT_EQ(json::parse(peer.events("data").at(0).at(0).get<std::string>())["SourceId"], "second");
    EXPECT_EQ(peer.events("loopback").size(), echoed);

    // The old channel's event comes first and is not heard; the new one's is.
    outputs.clear();
    peer.emit("loopback", json::array({R"({"SourceId": "old channel"})"}));
    peer.emit("room1", json::array({R"({"SourceId": "new channel"})"}));
    ASSERT_TRUE(wait_until([&] { return !outputs.on("out").empty(); }, 20s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sources_out(outputs), (std::vector<std::string>{"new channel"}));
    EXPECT_TRUE(component->stop_component());
}

TEST(Socketio_channel_address, splits_into_the_server_and_the_channel)
{
    const struct
    {
        const char* url;
        const char* server;
        const char* channel;
    } cases[] = {
        {"http://localhost:3105/loopback", "http://localhost:3105", "loopback"},
        {"http://localhost:3105/room1", "http://localhost:3105", "room1"},
        {"http://h:3105/ch?x=1#f", "http://h:3105", "ch"},
        {"http://h:3105/room?x=1", "http://h:3105", "room"},
        {"http://localhost:3105", "http://localhost:3105", ""},
        {"http://h:3105/a/b", "http://h:3105", "a/b"},
    };
    for (const auto& c : cases)
    {
        const auto address = split_channel_url(c.url);
        EXPECT_EQ(address.server, c.server) << c.url;
        EXPECT_EQ(address.channel, c.channel) << c.url;
    }
}

} // namespace
} // namespace keldo::test
