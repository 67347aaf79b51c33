// The PING round trip through the real service program next to a bare
// ZeroMQ REQ/REP echo of frames of the same sizes, both on loopback in one
// run. The service and the echo peer are each a process of their own, so
// that both sides pay for the same process boundary. Target: ratio at most 1.15.
//
// The service program is looked up next to this benchmark's build folder
// (bench/../bin/keldo_system_service); "--service=<path>" names another one.
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "../tests/support/free_port.h"
#include "../tests/support/service_process.h"
#include "../tests/support/temporary_folder.h"
#include "rate_reporter.h"

#include <benchmark/benchmark.h>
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

// Round trips in blocks, one block to either peer per iteration, and only
// the blocks of the peer that this benchmark measures are timed: both sides
// see the same stretch of a busy machine, and within a block the path is as
// warm as in a run of its own.
constexpr int block = 100;

// Time of a block to the service over the time of the adjacent block to the
// bare peer, for every iteration of either benchmark: its median is a second
// figure that drift between runs cannot touch.
std::vector<double> block_ratios;

void paired_round_trips(benchmark::State& state, const std::string& timed_address,
                        const std::string& other_address, const std::string& frame, bool timed_is_service)
{
    zmq::context_t context;
    Client timed(context, timed_address, frame);
    Client other(context, other_address, frame);
    const auto run_block = [](Client& client)
    {
        bool answered = true;
        for (int i = 0; i < block && answered; ++i)
            answered = client.round_trip();
        return answered;
    };
    if (!run_block(timed) || !run_block(other))
    {
        state.SkipWithError("no reply");
        return;
    }
    for (auto _ : state)
    {
        const auto other_started = std::chrono::steady_clock::now();
        const bool other_answered = run_block(other);
        const auto started = std::chrono::steady_clock::now();
        const bool answered = run_block(timed);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        const std::chrono::duration<double> other_took = started - other_started;
        if (!answered || !other_answered)
        {
            state.SkipWithError("no reply");
            break;
        }
        state.SetIterationTime(took.count());
        block_ratios.push_back(timed_is_service ? took / other_took : other_took / took);
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["reply_bytes"] = static_cast<double>(timed.reply_size());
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
    // Before the service starts: --help, and a flag value that the library
    // refuses, end the program in here, and an exit after the start would
    // leave the service and the echo peer running.
    benchmark::Initialize(&argc, argv);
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

    // Alternating runs, compared by their medians: what the interleaving
    // leaves of a busy machine's drift shifts both sides alike.
    for (int i = 0; i < 11; ++i)
    {
        benchmark::RegisterBenchmark(
            "service PING", [&](benchmark::State& state)
            { paired_round_trips(state, service_address, echo_address, frame, true); })
            ->MinTime(0.3)
            ->UseManualTime();
        benchmark::RegisterBenchmark(
            "bare REQ/REP", [&](benchmark::State& state)
            { paired_round_trips(state, echo_address, service_address, frame, false); })
            ->MinTime(0.3)
            ->UseManualTime();
    }
    keldo::bench::Rate_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double ours = reporter.median("service PING");
    const double reference = reporter.median("bare REQ/REP");
    if (ours <= 0 || reference <= 0)
        return 0;
    constexpr double target = 1.15;
    std::printf("\nmedian round trips per second: service PING %.0f, bare REQ/REP %.0f (frames %zu and %zu "
                "bytes)\nratio of round-trip times service / bare REQ/REP: %.2f, target at most %.2f: %s\n",
                ours, reference, frame.size(), answer->size(), reference / ours, target,
                reference / ours <= target ? "met" : "not met");
    if (!block_ratios.empty())
    {
        const auto middle = block_ratios.begin() + static_cast<std::ptrdiff_t>(block_ratios.size() / 2);
        std::nth_element(block_ratios.begin(), middle, block_ratios.end());
        std::printf("median ratio of adjacent blocks of %d round trips, service / bare REQ/REP: %.2f (%zu "
                    "pairs), target at most %.2f: %s\n",
                    block, *middle, block_ratios.size(), target, *middle <= target ? "met" : "not met");
    }
    return 0;
}
