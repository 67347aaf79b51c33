// The Socket.IO Channel component in a pipeline of the real service, made
// with the stored channel address a discovered device gives it, against
// npm's socket.io server: the loopback channel echoes every input back on
// "out", another channel sends as "data".
#include "support/component/pipeline_text.h"
#include "support/log_lines.h"
#include "support/peers/socketio_peer.h"
#include "support/service/controlled_service_test.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs the channel component inside a separate service process and observes it from two ends: the
// events that reach the socket.io peer, and the text the service prints. The pipeline is a clock
// feeding the channel, whose output goes to a console writer, so the clock's messages are what the
// channel sends. A test starts the service, loads and runs a pipeline through the control client,
// and then waits for events or output with time limits.
const std::string channel_type = "keldo::cmp::plg::socketio::iochannel::Socketio_channel";
const std::string console_type = "keldo::cmp::plg::debug::Console_writer";
const std::string clock_type = "keldo::cmp::msg::Clock_component";

class Socketio_channel_component : public Controlled_service_test
{
  protected:
    Socketio_channel_component()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    std::unique_ptr<Service_process> start_service()
    {
        return start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
    }

    // Returns false when a state is not reported in time, which one test expects. Errors in
    // loading the pipeline are a separate matter and fail the test through the check on the
    // client's answer.
    bool run(const std::string& body)
    {
        const fs::path file = folder_.path() / "pipeline.kdp";
        write_pipeline_file(file, v2_pipeline(body));
        const auto set = client({"set_pipeline:1:" + file.string()});
        EXPECT_TRUE(contains(set[0], R"("errors": [])")) << set[0];
        // The request that leads to RUNNING is sent after INITIALIZED has been reported, so a
        // component that fails to initialize is noticed here, after up to 30 seconds.
        if (!wait_until([&] { return contains(client({"request:57:99"})[0], "RUNNINGSTATE_INITIALIZED"); },
                        std::chrono::seconds(30)))
            return false;
        client({"request:50:2"});
        return wait_until([&] { return contains(client({"request:57:98"})[0], "RUNNINGSTATE_RUNNING"); },
                          std::chrono::seconds(10));
    }

    std::string pipeline(const std::string& channel_url) const
    {
        // The leading numbers are the ids that the connections refer to: clock 2 feeds "in" of
        // channel 1, and "out" of channel 1 feeds console writer 3.
        return component(1, "channel", channel_type, property("sio_channel_name", channel_url)) +
               component(2, "clock", clock_type, property("frequency", "5")) +
               component(3, "dump", console_type,
                         property("id_mode", "Dump") + property("instance_id", "dump")) +
               connection(2, "output", 1, "in") + connection(1, "out", 3, "input");
    }

    // gtest builds a new fixture for each test, so the event lists start empty. As a member, the
    // peer also outlives the service process object that a test holds locally.
    Socketio_peer peer_;
};

TEST_F(Socketio_channel_component, the_loopback_channel_returns_every_input_on_out)
{
    const auto service = start_service();
    ASSERT_TRUE(run(pipeline("http://localhost:" + std::to_string(peer_.port()) + "/loopback")))
        << service->output();
    ASSERT_TRUE(peer_.wait_for_events("loopback", 3));
    // Checked after three loopback events have arrived, so the empty list means a different event
    // name was used and not that nothing was sent yet.
    EXPECT_TRUE(peer_.events("data").empty());
    EXPECT_TRUE(service->wait_for_output("console writer [dump]")) << service->output();
}

TEST_F(Socketio_channel_component, another_channel_sends_as_data_and_listens_to_its_name)
{
    const auto service = start_service();
    // The query and fragment must not become part of the channel's name: the peer emits on plain
    // "room1" below and is heard.
    ASSERT_TRUE(run(pipeline(peer_.url() + "/room1?x=1#f"))) << service->output();
    // Events from the channel prove that its client is connected, so what the peer emits next has
    // a receiver.
    ASSERT_TRUE(peer_.wait_for_events("data", 2));
    peer_.emit("room1", json::array({R"({"SourceId": "from-room1"})"}));
    EXPECT_TRUE(service->wait_for_output("from-room1")) << service->output();
    // Not JSON of a container: logged and dropped.
    peer_.emit("room1", json::array({R"({"NoSuchField": 1})"}));
    EXPECT_TRUE(service->wait_for_output("Could not transform JSON to Protobuf.")) << service->output();
}

// The server sends what it likes, as often as it likes: 2,000 junk events
// leave a few lines, the last with their count once the pipeline stops.
TEST_F(Socketio_channel_component, a_flood_of_junk_channel_events_is_told_in_a_few_lines_with_its_count)
{
    auto service = start_service();
    ASSERT_TRUE(run(pipeline(peer_.url() + "/room1"))) << service->output();
    ASSERT_TRUE(peer_.wait_for_events("data", 1));
    peer_.command({{"cmd", "flood"}, {"event", "room1"}, {"text", "{\"NoSuchField\": 1}\nMARKER"}, {"n", 2000}});
    // Sent after the flood over the same connection, where events keep their order. Once its text
    // is in the output, the 2,000 before it have been through the component.
    peer_.emit("room1", json::array({R"({"SourceId": "after-the-flood"})"}));
    ASSERT_TRUE(service->wait_for_output("after-the-flood", std::chrono::seconds(30))) << service->output();
    client({"request:53:3"});
    // The wording in brackets belongs to the closing line with the count, so an ordinary warning
    // from the middle of the flood does not end the wait.
    ASSERT_TRUE(service->wait_for_output("Could not transform JSON to Protobuf. (the last of ")) << service->output();
    EXPECT_EQ(flood_report_problem(service->output(), "Could not transform JSON to Protobuf."), "");
}

TEST_F(Socketio_channel_component, a_component_without_its_channel_fails_its_start)
{
    const auto service = start_service();
    // The pipeline without the address must still load without errors, as run checks that on its
    // own; the failure comes later, as a state that is not reached.
    EXPECT_FALSE(run(component(1, "channel", channel_type, "") +
                     component(2, "clock", clock_type, property("frequency", "5")) +
                     connection(2, "output", 1, "in")));
    EXPECT_TRUE(
        service->wait_for_output("Attempted to access the value of an uninitialized optional object."))
        << service->output();
}

} // namespace
} // namespace keldo::test
