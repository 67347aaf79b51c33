// The PING round trip through the control server (decode, handler, encode on
// a REP socket that polls) next to a bare ZeroMQ REQ/REP exchange of frames
// of the same sizes, both on loopback in one run. Target: ratio at most 1.2.
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/ext/zmq/zmq_server.h"
#include "keldo/pb/controlmessages/control_message.h"

#include "rate_reporter.h"

#include <benchmark/benchmark.h>
#include <boost/log/core.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace v1 = keldo::pb::controlmessages::v1;
using keldo::msg::zmq::Message_handle;
using Handler = keldo::ext::zmq::Function_request_handler<Message_handle>;
using Server = keldo::ext::zmq::Zmq_server<Message_handle, Handler, keldo::msg::zmq::Safe_transcoder,
                                           keldo::ext::zmq::Zmq_composer>;

int free_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string endpoint()
{
    return "tcp://127.0.0.1:" + std::to_string(free_port());
}

Message_handle answer_ping(Message_handle message)
{
    {
        auto access = message->write();
        keldo::pb::controlmessages::make_response(*access).MutableExtension(
            v1::PingResponseMessage::PingResponse);
    }
    return message;
}

std::string ping_frame()
{
    v1::MessageBase message;
    message.mutable_request()->set_id(1);
    message.mutable_request()->set_type(v1::PING);
    message.mutable_request()->MutableExtension(v1::PingRequestMessage::PingRequest);
    return message.SerializePartialAsString();
}

std::string ping_answer_frame()
{
    auto message = std::make_shared<v1::MessageBase>();
    message->ParsePartialFromString(ping_frame());
    const auto answer = answer_ping(std::make_shared<keldo::Reader_writer_safe<v1::MessageBase>>(message));
    return answer->read()->SerializePartialAsString();
}

// Sends the frame and waits for the reply, once per iteration.
void round_trips(benchmark::State& state, const std::string& address)
{
    const std::string frame = ping_frame();
    zmq::context_t context;
    zmq::socket_t request(context, ZMQ_REQ);
    request.set(zmq::sockopt::linger, 0);
    request.connect(address);
    zmq::message_t reply;
    for (auto _ : state)
    {
        request.send(zmq::buffer(frame));
        if (!request.recv(reply))
        {
            state.SkipWithError("no reply");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

void control_server(benchmark::State& state)
{
    std::map<std::string, std::string> settings;
    keldo::ext::zmq::Zmq_composer::default_settings(settings);
    settings["monitor"] = "off";
    const std::string address = endpoint();
    auto server = std::make_shared<Server>(ZMQ_REP, address, std::make_shared<Handler>(answer_ping), 100,
                                           settings, -1, std::make_shared<keldo::ext::zmq::Zmq_composer>());
    // Connect only to a bound socket: a connect to a port with no listener
    // yet may meet itself on loopback.
    std::atomic<bool> bound{false};
    server->set_after_bind([&](zmq::context_t&, zmq::socket_t&) { bound = true; });
    std::thread thread([&] { server->run(); });
    while (!bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    round_trips(state, address);
    server->stop();
    thread.join();
}

void bare_rep(benchmark::State& state)
{
    const std::string address = endpoint();
    const std::string answer = ping_answer_frame();
    zmq::context_t context;
    zmq::socket_t reply(context, ZMQ_REP);
    reply.set(zmq::sockopt::linger, 0);
    reply.bind(address);
    std::thread thread(
        [&]
        {
            zmq::message_t request;
            try
            {
                while (reply.recv(request))
                    reply.send(zmq::buffer(answer));
            }
            catch (const zmq::error_t&)
            {
                // The context ends: done.
            }
        });
    round_trips(state, address);
    context.shutdown();
    thread.join();
}


} // namespace

int main(int argc, char** argv)
{
    boost::log::core::get()->set_logging_enabled(false);

    // Alternating runs, compared by their medians: a busy machine shifts
    // both sides alike instead of one.
    for (int i = 0; i < 7; ++i)
    {
        benchmark::RegisterBenchmark("Zmq_server PING", control_server)->MinTime(0.3)->UseRealTime();
        benchmark::RegisterBenchmark("bare REQ/REP", bare_rep)->MinTime(0.3)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    keldo::bench::Rate_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double ours = reporter.median("Zmq_server PING");
    const double reference = reporter.median("bare REQ/REP");
    if (ours <= 0 || reference <= 0)
        return 0;
    std::printf(
        "\nmedian round trips per second: Zmq_server PING %.0f, bare REQ/REP %.0f (frames %zu and %zu "
        "bytes)\nratio of round-trip times Zmq_server / bare REQ/REP: %.2f (target at most 1.2)\n",
        ours, reference, ping_frame().size(), ping_answer_frame().size(), reference / ours);
    return 0;
}
