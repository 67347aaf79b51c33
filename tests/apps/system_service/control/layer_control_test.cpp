// The control socket of the real keldo_system_service beside connections that
// send no ZeroMQ at all: random bytes and the TLS health checks that load
// balancers point at any port, driven by the independent Python client.
#include "keldo/ext/zmq/curve_keys.h"

#include "support/resident_memory.h"
#include "support/service/controlled_service_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

class Layer_control : public Controlled_service_test
{
  protected:
    Layer_control()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }
};

// 64 KiB of random bytes every 0.5 s on one connection (made again whenever
// it ends) and a TLS ClientHello every 0.5 s on a new one cost a real client
// nothing: each of its 30 PINGs is answered within 1 s, in the open mode and
// with CURVE on, whose clients are admitted without an allow-list as before.
TEST_F(Layer_control, bytes_that_are_no_zeromq_greeting_leave_every_ping_answered_within_a_second)
{
    struct Row
    {
        const char* name;
        bool curve;
    };
    const Row rows[] = {{"the default open mode", false}, {"CURVE on", true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<std::string> commands;
        std::vector<std::string> arguments;
        if (row.curve)
        {
            const auto keys = ext::zmq::generate_curve_key_pair();
            const auto key_file = folder_.path() / "server.priv";
            ext::zmq::write_curve_key_file(key_file, keys.secret_key);
            commands.push_back("server_key:" + keys.public_key);
            arguments = {"--v2-ser-net-curve", key_file.string()};
        }
        commands.push_back("pings_beside_noise:30:random+tls");
        auto service = start(arguments);
        const auto line = client(commands).back();
        EXPECT_TRUE(contains(line, R"("pings": 30, "answered": 30, "within_1s": 30)")) << line;
        service.reset();
    }
}

// 15,000 idle connections to the control port, opened as fast as the service
// takes them, cost a real client nothing: each of its 20 PINGs, sent while
// the service takes them in, is answered within 1 s; and the service's CPU
// time for 1,000 more accepts while all of them are held stays within a
// small factor of the same at 1,000 held: what the descriptor reserve costs
// an accept does not grow with the descriptors open.
TEST_F(Layer_control, idle_connections_by_the_thousand_leave_every_ping_answered_and_cost_alike_per_accept)
{
    auto service = start();
    const auto line = client({"pings_beside_idle:" + std::to_string(service->pid()) + ":15000:20"}).back();
    std::cout << line << "\n";
    EXPECT_TRUE(
        contains(line, R"("held": 15000, "in_time": true, "pings": 20, "answered": 20, "within_1s": 20)"))
        << line;
    const auto figure = [&](const std::string& key)
    {
        const auto at = line.find("\"" + key + "\": ");
        return at == std::string::npos ? -1.0 : std::atof(line.c_str() + at + key.size() + 4);
    };
    const double at_1000 = figure("cpu_ms_per_1000_accepts_at_1000");
    const double at_all = figure("at_all");
    ASSERT_GT(at_1000, 0) << line;
    ASSERT_GT(at_all, 0) << line;
    // A factor of 4 and 50 ms beside it for a loaded machine's scheduling of
    // so short a figure (2 to 3 times here, from libzmq's own work for so
    // many connections), far below a listing of every descriptor at each
    // accept, whose cost grows with them.
    EXPECT_LE(at_all, 4 * at_1000 + 50) << line;
}

// 1,500 ZeroMQ connections of one peer to the events port, held, leave a
// subscriber that connects after them an event of every round of START and
// STOP (8 rounds), while they are held and after they have gone, as a plain
// libzmq publisher does: the events of the socket's monitor, which libzmq's
// I/O thread waits to queue once its queue is full, are read as they come.
TEST_F(Layer_control, connections_held_on_the_events_port_leave_a_later_subscriber_every_round_of_events)
{
    auto service = start();
    const auto line = client({"subscriber_beside_connections:1500:8"}).back();
    EXPECT_TRUE(contains(line, R"("held": 1500, "while_held": 8, "after": 8)")) << line;
}

// A peer that subscribes 200,000 random topics of 200 bytes (40 MB) on one
// connection to the events port costs the service a bounded amount (libzmq
// keeps some 32 bytes a byte of them while the connection lives: the
// connection is closed once its peer has sent more than a subscriber needs),
// and a real subscriber gets an event of every round of START and STOP
// meanwhile.
TEST_F(Layer_control, a_peer_that_subscribes_without_end_costs_a_bounded_amount_beside_a_real_subscriber)
{
    auto service = start();
    const auto line =
        client({"subscriptions_beside_subscriber:" + std::to_string(service->pid()) + ":200000:200:12"})
            .back();
    std::cout << line << "\n";
    EXPECT_TRUE(contains(line, R"("rounds": 12, "got": 12)")) << line;
    const auto at = line.find("\"growth_mb\": ");
    ASSERT_NE(at, std::string::npos) << line;
    if (resident_memory_tells)
    {
        EXPECT_LE(std::atof(line.c_str() + at + 13), 64.0) << line;
    }
}

} // namespace
} // namespace keldo::test
