// The PING round trip through the real service program next to a bare
// ZeroMQ REQ/REP echo of frames of the same sizes, both on loopback in one
// run. The service and the echo peer are each a process of their own, so
// that both sides pay for the same process boundary.
//
// Every round sends 10,000 requests to either peer, in alternating blocks of
// 100, so that both see the same stretch of a busy machine. Per round: the
// CPU time each peer's process spent per request (its own clock, all its
// threads), and the median and 99th percentile of the round trips. Targets:
// the service's CPU per request at most 10 us; its median round trip at most
// 1.15 x and its 99th percentile at most 1.5 x the bare echo's. The ratio of
// the two peers' CPU per request is printed beside them, without a target.
//
//     keldo_bench_zmq_ping [--service=<path>] [rounds]
//
// The service program is looked up next to this benchmark's build folder
// (bench/../bin/keldo_system_service); "--service=<path>" names another one.
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "../tests/support/peers/free_port.h"
#include "../tests/support/service/service_process.h"
#include "../tests/support/temporary_folder.h"
#include "cpu_cost.h"

#include <zmq.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
namespace v1 = keldo::pb::controlmessages::v1;

std::string ping_frame()
{
    v1::MessageBase message;
    message.mutable_request()->set_id(1);
    message.mutable_request()->set_type(v1::PING);
    message.mutable_request()->MutableExtension(v1::PingRequestMessage::PingRequest);
    return message.SerializePartialAsString();
}

std::string loopback(int port)
{
    return "tcp://127.0.0.1:" + std::to_string(port);
}

// Sends the frame and waits for one reply, asking again on a fresh socket
// while nothing answers: the service may still be starting.
std::optional<std::string> first_reply(const std::string& address, const std::string& frame,
                                       std::chrono::seconds limit)
{
    zmq::context_t context;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
    {
        zmq::socket_t request(context, ZMQ_REQ);
        request.set(zmq::sockopt::linger, 0);
        request.set(zmq::sockopt::rcvtimeo, 500);
        request.connect(address);
        request.send(zmq::buffer(frame));
        zmq::message_t reply;
        if (request.recv(reply))
            return reply.to_string();
    }
    return std::nullopt;
}

// A bare REP peer in a child process that answers every request with the
// given frame. The child tells over a pipe when it is bound, so that no
// client connects to a port that nobody listens on yet (on loopback such a
// connect may meet itself).
class Echo_peer
{
  public:
    Echo_peer(const std::string& address, const std::string& answer)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0)
        {
            ::close(ready[0]);
            serve(address, answer, ready[1]);
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        const bool bound = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (!bound)
            throw std::runtime_error("the echo peer did not bind " + address);
    }
    pid_t pid() const { return pid_; }
    ~Echo_peer()
    {
        ::kill(pid_, SIGKILL);
        int ignored = 0;
        ::waitpid(pid_, &ignored, 0);
    }
    Echo_peer(const Echo_peer&) = delete;
    Echo_peer& operator=(const Echo_peer&) = delete;

  private:
    static void serve(const std::string& address, const std::string& answer, int ready)
    {
        zmq::context_t context;
        zmq::socket_t reply(context, ZMQ_REP);
        reply.set(zmq::sockopt::linger, 0);
        reply.bind(address);
        const char byte = 1;
        if (::write(ready, &byte, 1) != 1)
            return;
        ::close(ready);
        zmq::message_t request;
        while (reply.recv(request))
            reply.send(zmq::buffer(answer));
    }

    pid_t pid_ = -1;
};

// A REQ socket connected to one peer.
class Client
{
  public:
    Client(zmq::context_t& context, const std::string& address, const std::string& frame)
        : socket_(context, ZMQ_REQ), frame_(frame)
    {
        socket_.set(zmq::sockopt::linger, 0);
        socket_.set(zmq::sockopt::rcvtimeo, 10000);
        socket_.connect(address);
    }

    bool round_trip()
    {
        socket_.send(zmq::buffer(frame_));
        return static_cast<bool>(socket_.recv(reply_));
    }

    std::size_t reply_size() const { return reply_.size(); }

  private:
    zmq::socket_t socket_;
    const std::string& frame_;
    zmq::message_t reply_;
};

constexpr int block = 100;

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    const auto at = static_cast<std::ptrdiff_t>(fraction * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + at, values.end());
    return values[static_cast<std::size_t>(at)];
}

// One side of a round: the peer's process, the client's socket to it and
// the times of its round trips.
struct Peer
{
    pid_t pid;
    Client& client;
    keldo::bench::Side& side;
    std::vector<double> trips{};
    keldo::bench::Usage before{};
};

// `requests` round trips to either peer in alternating blocks, each peer's
// process CPU over the round; false when a peer did not answer.
bool paired_round(Peer& service, Peer& echo, int requests)
{
    for (Peer* peer : {&service, &echo})
    {
        peer->trips.clear();
        peer->trips.reserve(static_cast<std::size_t>(requests));
        peer->before = keldo::bench::process_usage(peer->pid);
    }
    for (int sent = 0; sent < requests; sent += block)
        for (Peer* peer : {&service, &echo})
            for (int i = 0; i < block; ++i)
            {
                const auto started = std::chrono::steady_clock::now();
                if (!peer->client.round_trip())
                    return false;
                peer->trips.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            }
    for (Peer* peer : {&service, &echo})
    {
        auto sample =
            keldo::bench::between(peer->before, keldo::bench::process_usage(peer->pid), requests);
        // The round's wall time is shared by both; each side's own is the
        // sum of its round trips.
        sample.wall = 0;
        for (const double trip : peer->trips)
            sample.wall += trip;
        peer->side.rounds.push_back(sample);
    }
    return true;
}

fs::path default_service_program()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return self.parent_path().parent_path() / "bin" / "keldo_system_service";
}

// Takes "--service=<path>" out of the arguments.
fs::path service_program(int& argc, char** argv)
{
    const std::string prefix = "--service=";
    fs::path program = default_service_program();
    int kept = 1;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            program = argv[i] + prefix.size();
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path program = service_program(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    constexpr int requests = 10000;
    if (!fs::exists(program))
    {
        std::fprintf(stderr, "no service program at %s (build keldo_system_service, or give --service=)\n",
                     program.c_str());
        return 1;
    }

    // The service's events publisher takes the control port plus one.
    int service_port = keldo::test::free_loopback_port();
    while (service_port == 65535)
        service_port = keldo::test::free_loopback_port();
    const std::string service_address = loopback(service_port);
    const std::string echo_address = loopback(keldo::test::free_loopback_port());
    const std::string frame = ping_frame();

    const keldo::test::Temporary_folder folder;
    keldo::test::Service_process service(program,
                                         {"--log-to-stdout", "Info", "--v2-ser-net-url", service_address,
                                          "--v2-pipeline", (folder.path() / "absent.kdp").string()},
                                         folder.path(), {{"APPDATA", (folder.path() / "appdata").string()}});
    if (!service.wait_for_output("System_v2_layer: Running."))
    {
        std::fprintf(stderr, "the service did not start:\n%s\n", service.output().c_str());
        return 1;
    }
    // The bare peer answers with the very bytes the service answers with.
    const auto answer = first_reply(service_address, frame, std::chrono::seconds(20));
    if (!answer)
    {
        std::fprintf(stderr, "the service did not answer PING:\n%s\n", service.output().c_str());
        return 1;
    }
    v1::MessageBase decoded;
    if (!decoded.ParseFromString(*answer) || !decoded.has_response() || decoded.response().type() != v1::PING)
    {
        std::fprintf(stderr, "the service's answer is no PING response\n");
        return 1;
    }
    // Forked while this process has no other threads: the contexts above are gone.
    const Echo_peer echo(echo_address, *answer);

    zmq::context_t context;
    Client service_client(context, service_address, frame);
    Client echo_client(context, echo_address, frame);
    keldo::bench::Side service_side{"service PING", "request", 1e6, "us", {}};
    keldo::bench::Side echo_side{"bare REQ/REP echo", "request", 1e6, "us", {}};
    Peer service_peer{service.pid(), service_client, service_side};
    Peer echo_peer{echo.pid(), echo_client, echo_side};
    // Warm: connections made, buffers grown; not counted.
    keldo::bench::Side warm_service{"", "", 1, "", {}};
    keldo::bench::Side warm_echo{"", "", 1, "", {}};
    Peer warm_service_peer{service.pid(), service_client, warm_service};
    Peer warm_echo_peer{echo.pid(), echo_client, warm_echo};
    if (!paired_round(warm_service_peer, warm_echo_peer, 1000))
    {
        std::fprintf(stderr, "no reply\n");
        return 1;
    }

    std::printf("frames %zu and %zu bytes; %d rounds of %d requests to either peer\n", frame.size(),
                answer->size(), rounds, requests);
    std::vector<double> cpu;
    std::vector<double> cpu_ratios;
    std::vector<double> medians;
    std::vector<double> tails;
    for (int round = 0; round < rounds; ++round)
    {
        if (!paired_round(service_peer, echo_peer, requests))
        {
            std::fprintf(stderr, "no reply\n");
            return 1;
        }
        cpu.push_back(service_side.rounds.back().cpu_per_unit() * 1e6);
        cpu_ratios.push_back(service_side.rounds.back().cpu_per_unit() / echo_side.rounds.back().cpu_per_unit());
        const double median = percentile(service_peer.trips, 0.5) / percentile(echo_peer.trips, 0.5);
        const double tail = percentile(service_peer.trips, 0.99) / percentile(echo_peer.trips, 0.99);
        medians.push_back(median);
        tails.push_back(tail);
        std::printf("round %d: service %.2f us CPU per request (echo %.2f), round trip median %.1f us / %.1f "
                    "us, 99th percentile %.1f us / %.1f us\n",
                    round + 1, cpu.back(), echo_side.rounds.back().cpu_per_unit() * 1e6,
                    percentile(service_peer.trips, 0.5) * 1e6, percentile(echo_peer.trips, 0.5) * 1e6,
                    percentile(service_peer.trips, 0.99) * 1e6, percentile(echo_peer.trips, 0.99) * 1e6);
        std::fflush(stdout);
    }
    std::printf("\nPING\n");
    service_side.print();
    echo_side.print();
    keldo::bench::print_target("service CPU per request, us", cpu, 10.0, true);
    // What the service adds to libzmq's own cost, which the echo pays alike.
    keldo::bench::print_target("CPU per request, service / bare echo", cpu_ratios, 0, true);
    keldo::bench::print_target("round trip median, service / bare echo", medians, 1.15, true);
    keldo::bench::print_target("round trip 99th percentile, service / bare echo", tails, 1.5, true);
    return 0;
}
