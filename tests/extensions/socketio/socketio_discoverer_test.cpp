// The channel discoverer against npm's socket.io server answering "request"
// with "reply", or not answering.
#include "socket_io_discoverer.h"

#include "support/captured_log.h"
#include "support/peers/socketio_peer.h"

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

using json = nlohmann::json;
using xtn::socketio::Socket_io_discoverer;
namespace pbc = keldo::pb::controlmessages::v1;

std::vector<std::shared_ptr<pbc::MessageBase>> discover(const std::string& address)
{
    // Each message is copied out under its read access, so the results stay valid after the
    // discoverer is gone. The callback refers to this local list, so the calls have to be over
    // when discover returns.
    std::vector<std::shared_ptr<pbc::MessageBase>> found;
    Socket_io_discoverer discoverer(address);
    discoverer.discover([&](const Socket_io_discoverer::Device_message& message)
                        { found.push_back(std::make_shared<pbc::MessageBase>(message->read().get())); });
    return found;
}

// The host is spelled out because it shows up in the device id and in the channel names that the
// tests compare.
std::string localhost_url(const Socketio_peer& peer)
{
    return "http://localhost:" + std::to_string(peer.port());
}

TEST(Socket_io_discoverer, reports_the_server_with_its_text_channels_as_one_device)
{
    // The 3 in the list is not text and is skipped, which leaves the two channels that the log
    // line counts.
    Socketio_peer peer(
        json{{"reply", json::array({json{{"id", "channel-list"}, {"value", {"a", "b", 3}}}})}});
    Captured_log log;
    const auto found = discover(localhost_url(peer));
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0]->events_size(), 1);
    const auto& devices = found[0]->events(0).discovereddeviceevent().devices();
    ASSERT_EQ(devices.size(), 1);
    const auto& device = devices[0];
    EXPECT_EQ(device.grabbertype(), "keldo::cmp::plg::socketio::iochannel::Socketio_channel");
    EXPECT_EQ(device.deviceid(), "sio::localhost");
    EXPECT_EQ(device.discovererid(), "keldo::xtn::socketio::Socket_io_discoverer");
    EXPECT_EQ(device.displayinfo(), "Socket.IO channel");
    // Without this flag the loop would pass unnoticed if the property were missing.
    bool seen = false;
    for (const auto& definition : device.propertydefinitions())
        if (definition.id() == "sio_channel_name")
        {
            seen = true;
            // A channel's value is the server's address, a slash and the name, in the order of the
            // reply. The first one is the default.
            EXPECT_EQ(
                std::vector<std::string>(definition.validvalues().begin(), definition.validvalues().end()),
                (std::vector<std::string>{localhost_url(peer) + "/a", localhost_url(peer) + "/b"}));
            EXPECT_EQ(definition.defaultvalue(), localhost_url(peer) + "/a");
        }
    EXPECT_TRUE(seen) << found[0]->DebugString();
    EXPECT_TRUE(log.contains("Socket.IO Discoverer: Found 2 Socket.IO channels."));
}

TEST(Socket_io_discoverer, takes_the_last_matching_object_and_skips_the_rest)
{
    // The bare text and the object with another id are passed over. "first" is taken, the value
    // that is no array leaves it in place, and the last list replaces it, without merging.
    Socketio_peer peer(
        json{{"reply", json::array({"text", json{{"id", "other"}, {"value", {"x"}}},
                                    json{{"id", "channel-list"}, {"value", {"first"}}},
                                    json{{"id", "channel-list"}, {"value", "no array"}},
                                    json{{"id", "channel-list"}, {"value", {"second", "third"}}}})}});
    const auto channels =
        Socket_io_discoverer::query_channel_list(localhost_url(peer), std::chrono::milliseconds(10000));
    ASSERT_TRUE(channels);
    EXPECT_EQ(*channels, (std::vector<std::string>{"second", "third"}));
}

TEST(Socket_io_discoverer, logs_an_empty_list_and_a_missing_reply)
{
    {
        // A reply with an empty list is not a time-out: it has a log line of its own, and no
        // device is reported. The block ends this peer and this log before the second half starts
        // with new ones.
        Socketio_peer peer(
            json{{"reply", json::array({json{{"id", "channel-list"}, {"value", json::array()}}})}});
        Captured_log log;
        EXPECT_TRUE(discover(localhost_url(peer)).empty());
        EXPECT_TRUE(log.contains("Socket.IO Discoverer: No Socket.IO channels discovered."));
    }
    // Built without replies, so it accepts the connection and leaves the request unanswered.
    Socketio_peer silent;
    Captured_log log;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(discover(localhost_url(silent)).empty());
    // A lower bound: the discoverer must give a slow server the full 10 s before it gives up.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    EXPECT_TRUE(log.contains("Socket.IO Discoverer: Socket.IO channel discovery timeout."));
}

} // namespace
} // namespace keldo::test
