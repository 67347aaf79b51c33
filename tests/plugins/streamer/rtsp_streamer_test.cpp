// The RTSP Streamer as the service loads it (its runnable ticks the server): the state table of its RPC
// commands, messages that give no server, the frame rate it takes, its RPC
// errors, its defaults, and four clients playing for 20 s while the
// messages that GStreamer reads are counted (none is freed while its block is
// read, which the AddressSanitizer build checks, and all are freed after
// teardown).
#include "keldo/auth/default_credentials.h"
#include "keldo/auth/secret.h"

#include "streamer_support.h"
#include "support/captured_log.h"
#include "support/component/component_rpc.h"
#include "support/log_lines.h"
#include "support/peers/free_port.h"
#include "support/peers/namespace_self_run.h"
#include "support/wait.h"

#include <gmock/gmock.h>

#include <atomic>
#include <limits>
#include <thread>

namespace keldo::test
{
namespace
{

const std::string rtsp_plugin = "rtsp_streamer";

std::string rpc_value(cmp::Component& component, const std::string& id)
{
    const auto response = component_rpc(component, "get", {id});
    if (response.propertyvalues_size() != 1 || response.propertyvalues(0).values_size() != 1)
        return "(none)";
    return response.propertyvalues(0).values(0).stringvalue();
}

std::vector<std::string> rpc_set(cmp::Component& component, const std::string& id, const std::string& value)
{
    const auto response = component_rpc(component, "set", {id, value});
    return {response.errors().begin(), response.errors().end()};
}

bool send(cmp::Component& component, const std::shared_ptr<Base_type>& message)
{
    return component.receive("input", base_type_message(message), cmp::Delivery_record{"camera"});
}

struct Rtsp_streamer_test : ::testing::Test
{
    Rtsp_streamer_test()
        : port(free_loopback_port()), streamer(create_plugin(rtsp_plugin, "rtsp")),
          messages(messages_of(test_frames(30, true), 28))
    {
        set_value(*streamer, "host_override", std::string("127.0.0.1"));
        set_value(*streamer, "port", std::uint32_t(port));
        set_value(*streamer, "username", std::string(""));
    }

    // The host stops a component, and so its runnable, before it goes.
    ~Rtsp_streamer_test() override { streamer->stop_component(); }

    bool initialize_and_start()
    {
        return streamer->initialize_component(cmp::Component_context()) && streamer->start_component();
    }

    bool listening() const { return loopback_port_open(port); }

    int port;
    std::shared_ptr<cmp::Component> streamer;
    std::vector<std::shared_ptr<Base_type>> messages;
};

TEST_F(Rtsp_streamer_test, rpc_state_commands_follow_the_state_table)
{
    ASSERT_TRUE(initialize_and_start());
    EXPECT_EQ(rpc_value(*streamer, "state"), "stop");
    // The first message makes the server, whose first tick starts it.
    EXPECT_TRUE(send(*streamer, messages[0]));
    EXPECT_TRUE(wait_until([&] { return listening(); }));
    EXPECT_EQ(rpc_value(*streamer, "state"), "start");
    EXPECT_EQ(rpc_value(*streamer, "rtsp_uri"), "127.0.0.1:" + std::to_string(port) + "/0");
    EXPECT_EQ(rpc_value(*streamer, "width"), "640");
    EXPECT_EQ(rpc_value(*streamer, "height"), "480");
    EXPECT_EQ(rpc_value(*streamer, "framerate"), "30");

    // Stop: the next message tears the server down; messages are refused until start.
    EXPECT_TRUE(rpc_set(*streamer, "state", "stop").empty());
    EXPECT_EQ(rpc_value(*streamer, "state"), "unknown");
    EXPECT_TRUE(listening());
    EXPECT_FALSE(send(*streamer, messages[1]));
    EXPECT_FALSE(listening());
    EXPECT_FALSE(send(*streamer, messages[2]));
    EXPECT_EQ(rpc_value(*streamer, "state"), "unknown");

    // Start: the next message makes a new server.
    EXPECT_TRUE(rpc_set(*streamer, "state", "start").empty());
    EXPECT_TRUE(send(*streamer, messages[3]));
    EXPECT_TRUE(wait_until([&] { return listening(); }));
    EXPECT_EQ(rpc_value(*streamer, "state"), "start");

    // Start while streaming: the server stays and nothing is pushed; restart recovers.
    EXPECT_TRUE(rpc_set(*streamer, "state", "start").empty());
    EXPECT_TRUE(send(*streamer, messages[4]));
    EXPECT_TRUE(listening());
    EXPECT_EQ(rpc_value(*streamer, "state"), "unknown");
    EXPECT_TRUE(rpc_set(*streamer, "state", "restart").empty());
    EXPECT_EQ(rpc_value(*streamer, "state"), "restart");
    EXPECT_TRUE(send(*streamer, messages[5]));
    EXPECT_TRUE(wait_until([&] { return listening(); }));
    EXPECT_EQ(rpc_value(*streamer, "state"), "start");

    // The component's stop tears the server down and leaves it idle.
    EXPECT_TRUE(streamer->stop_component());
    EXPECT_FALSE(listening());
    EXPECT_EQ(rpc_value(*streamer, "state"), "stop");
}

TEST_F(Rtsp_streamer_test, without_start_on_data_messages_wait_for_a_start_command)
{
    set_value(*streamer, "start_on_data", false);
    ASSERT_TRUE(initialize_and_start());
    EXPECT_TRUE(send(*streamer, messages[0]));
    EXPECT_TRUE(send(*streamer, messages[1]));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_FALSE(listening());
    EXPECT_EQ(rpc_value(*streamer, "state"), "stop");
    EXPECT_TRUE(rpc_set(*streamer, "state", "start").empty());
    EXPECT_TRUE(send(*streamer, messages[2]));
    EXPECT_TRUE(wait_until([&] { return listening(); }));
    EXPECT_EQ(rpc_value(*streamer, "state"), "start");
}

TEST_F(Rtsp_streamer_test, messages_that_give_no_server_are_refused_without_a_line)
{
    ASSERT_TRUE(initialize_and_start());
    const auto described = messages[0];
    const auto changed = [&](const std::function<void(Base_type&)>& change)
    {
        auto message = std::make_shared<Base_type>(*described);
        change(*message);
        return message;
    };
    const std::pair<const char*, std::shared_ptr<Base_type>> cases[] = {
        {"no data item", changed([](Base_type& m) { m.clear_data(); })},
        {"no metadata", changed([](Base_type& m) { m.mutable_data(0)->clear_metadata(); })},
        {"no codec", changed([](Base_type& m) { m.mutable_data(0)->mutable_metadata()->clear_codec(); })},
        {"no codec properties",
         changed([](Base_type& m)
                 { m.mutable_data(0)->mutable_metadata()->mutable_codec()->clear_properties(); })},
        {"no frame rate", changed(
                              [](Base_type& m)
                              {
                                  m.mutable_data(0)->mutable_metadata()->clear_framerate();
                                  m.mutable_data(0)->mutable_metadata()->clear_timebase();
                              })},
    };
    Captured_log log;
    for (const auto& [what, message] : cases)
        EXPECT_FALSE(send(*streamer, message)) << what;
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    EXPECT_FALSE(listening());
    // A time base alone is the unit of the time stamps, not a rate: the
    // stream gets a server at a variable rate.
    EXPECT_TRUE(send(
        *streamer, changed([](Base_type& m) { m.mutable_data(0)->mutable_metadata()->clear_framerate(); })));
}

TEST_F(Rtsp_streamer_test, framerate_comes_from_the_override_or_the_whole_frame_rate)
{
    set_value(*streamer, "framerate_override", std::string("30"));
    ASSERT_TRUE(initialize_and_start());
    auto message = std::make_shared<Base_type>(*messages[0]);
    message->mutable_data(0)->mutable_metadata()->set_framerate(29.97);
    Captured_log log;
    EXPECT_TRUE(send(*streamer, message));
    EXPECT_EQ(count_lines(log, "Error",
                          "Invalid framerate format: '30'. Format must be numerator/denominator, e.g. 30/1"),
              1);
    // Without a client the stream's own description tells: the whole part of 29.97.
    EXPECT_EQ(rpc_value(*streamer, "framerate"), "29");
}

// A message's frame rate is read only where it fits the whole numbers the
// stream's description and its launch take: one that is no number, infinite,
// negative or beyond 32 bits gives a stream of unknown rate, not whatever a
// cast of it happens to give.
TEST(Rtsp_streamer, a_frame_rate_beyond_what_the_stream_takes_is_an_unknown_rate)
{
    const std::pair<double, const char*> rows[] = {
        {29.97, "29"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {std::numeric_limits<double>::infinity(), "0"},
        {-5.0, "0"},
        {3e9, "0"},
        {1e10, "0"},
    };
    const auto frames = messages_of(test_frames(2, true), 28);
    for (const auto& [rate, described] : rows)
    {
        SCOPED_TRACE(rate);
        const int port = free_loopback_port();
        const auto streamer = create_plugin(rtsp_plugin, "rtsp");
        set_value(*streamer, "host_override", std::string("127.0.0.1"));
        set_value(*streamer, "port", std::uint32_t(port));
        set_value(*streamer, "username", std::string(""));
        ASSERT_TRUE(streamer->initialize_component(cmp::Component_context()) && streamer->start_component());
        auto message = std::make_shared<Base_type>(*frames[0]);
        message->mutable_data(0)->mutable_metadata()->set_framerate(rate);
        EXPECT_TRUE(send(*streamer, message));
        EXPECT_EQ(rpc_value(*streamer, "framerate"), described);
        streamer->stop_component();
    }
}

TEST_F(Rtsp_streamer_test, rpc_set_reports_what_it_cannot_take)
{
    ASSERT_TRUE(initialize_and_start());
    const auto platform = rpc_set(*streamer, "platform", "amiga");
    ASSERT_EQ(platform.size(), 1u);
    EXPECT_NE(platform[0].find("Invalid 'platform' value"), std::string::npos) << platform[0];
    EXPECT_EQ(rpc_value(*streamer, "platform"), "Unknown");
    EXPECT_TRUE(rpc_set(*streamer, "platform", "vaapi").empty());
    EXPECT_EQ(rpc_value(*streamer, "platform"), "vaapi");

    const auto bitrate = rpc_set(*streamer, "bitrate", "fast");
    ASSERT_EQ(bitrate.size(), 1u);
    EXPECT_NE(bitrate[0].find("Cannot parse property value 'fast'"), std::string::npos) << bitrate[0];
    EXPECT_EQ(rpc_value(*streamer, "bitrate"), "5000");
    EXPECT_TRUE(rpc_set(*streamer, "bitrate", "800").empty());
    EXPECT_EQ(rpc_value(*streamer, "bitrate"), "800");

    // The URL group takes its ids first.
    EXPECT_TRUE(rpc_set(*streamer, "path", "live").empty());
    EXPECT_EQ(rpc_value(*streamer, "rtsp_uri"), "127.0.0.1:" + std::to_string(port) + "/live");
}

TEST(Rtsp_streamer, takes_its_default_credentials_from_the_build_setting)
{
    const auto streamer = create_plugin(rtsp_plugin, "rtsp");
    const auto& defaults = auth::default_credentials("device");
    EXPECT_EQ(std::get<std::string>(streamer->properties().get_property("username")->get_value()),
              defaults.user);
    EXPECT_EQ(std::get<auth::Secret>(streamer->properties().get_property("password")->get_value()).text(),
              defaults.password);
    EXPECT_EQ(rpc_value(*streamer, "password"), "********");
}

// Without an active IPv4 address the host is empty: the URI is the port and path alone.
TEST(Rtsp_streamer, an_empty_host_gives_the_uri_of_port_and_path)
{
    Network_namespace space;
    if (!space.available())
        GTEST_SKIP() << space.error();
    ASSERT_EQ(space.run("ip link set lo down"), 0);
    const auto output =
        run_inside(space, "Rtsp_streamer_inside.an_empty_host_gives_the_uri_of_port_and_path");
    EXPECT_TRUE(passed(output)) << output;
}

TEST(Rtsp_streamer_inside, an_empty_host_gives_the_uri_of_port_and_path)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    const auto streamer = create_plugin(rtsp_plugin, "rtsp");
    EXPECT_EQ(streamer->properties().find_property("host"), nullptr);
    ASSERT_TRUE(streamer->initialize_component(cmp::Component_context()));
    EXPECT_EQ(rpc_value(*streamer, "rtsp_uri"), ":5000/0");
}

// Messages whose release is counted; the bytes are overwritten before they go,
// so that a reader that outlives its message would read garbage.
class Counted_messages
{
  public:
    std::shared_ptr<Base_type> make(const Base_type& message)
    {
        ++live_;
        return std::shared_ptr<Base_type>(new Base_type(message),
                                          [this](Base_type* released)
                                          {
                                              for (auto& item : *released->mutable_data())
                                                  std::fill(item.mutable_buffer()->begin(),
                                                            item.mutable_buffer()->end(), '\xff');
                                              delete released;
                                              --live_;
                                          });
    }
    int live() const { return live_; }

  private:
    std::atomic<int> live_{0};
};

TEST_F(Rtsp_streamer_test, four_clients_play_while_every_message_lives_until_gstreamer_frees_it)
{
    Counted_messages counted;
    Temporary_folder folder;
    {
        ASSERT_TRUE(initialize_and_start());
        const auto frames = test_frames(90, true);
        std::size_t next = 0;
        const auto feed_one = [&]
        {
            auto message = counted.make(*video_message(frames[next++ % frames.size()], 28));
            send(*streamer, message);
        };
        feed_one();
        ASSERT_TRUE(wait_until([&] { return listening(); }));
        std::vector<std::unique_ptr<Service_process>> clients;
        for (int i = 0; i < 4; ++i)
            clients.push_back(std::make_unique<Service_process>(
                "/usr/bin/gst-launch-1.0",
                std::vector<std::string>{
                    "-q", "rtspsrc", "location=rtsp://127.0.0.1:" + std::to_string(port) + "/0",
                    "protocols=tcp", "!", "rtph264depay", "!", "avdec_h264", "!", "fakesink"},
                folder.path()));
        int most_held = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end)
        {
            feed_one();
            most_held = std::max(most_held, counted.live());
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
        // GStreamer held messages that the test had let go of.
        EXPECT_GT(most_held, 1);
        EXPECT_GT(std::stoul(rpc_value(*streamer, "bandwidth")), 0u);
        for (const auto& client : clients)
            EXPECT_EQ(client->output().find("ERROR"), std::string::npos) << client->output();
        EXPECT_TRUE(streamer->stop_component());
        for (const auto& client : clients)
            EXPECT_NE(client->wait_for_exit(std::chrono::seconds(10)), -1) << client->output();
    }
    EXPECT_TRUE(wait_until([&] { return counted.live() == 0; })) << counted.live();
}

} // namespace
} // namespace keldo::test
