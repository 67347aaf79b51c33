// The presentation layer's ZeroMQ source adapter (SUB, every frame parsed
// into a BaseType and pushed to a connected sink) next to a plain cppzmq SUB
// loop, both receiving the same stream from a local PUB in this process, in
// one run. Prints messages per second, the ratio, and process CPU time per
// message (sender and receiver) and minor page faults per message beside the
// wall-clock rate, for frames of 1 KB and 1 MB. Target: at least 0.8 of the
// plain rate.
#include "keldo/lyr/prs/runnable/zmq_adapters.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "../tests/support/peers/free_port.h"

#include <zmq.hpp>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace prs = keldo::lyr::prs;
namespace rn = keldo::lyr::prs::runnable;
using Clock = std::chrono::steady_clock;

double minor_faults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

double process_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string frame_of(std::size_t size)
{
    keldo::pb::container::v1::BaseType message;
    message.set_sourceid("bench");
    message.add_data()->set_buffer(std::string(size, 'b'));
    return message.SerializeAsString();
}

struct Result
{
    double rate = 0;            // messages per second, wall clock
    double cpu_per_message = 0; // process CPU seconds per delivered message
    double faults_per_message = 0; // minor page faults of the process per delivered message
};

// Counts what the adapter pushes.
class Counter : public prs::Sink_push<prs::Safe_message>
{
  public:
    void push(prs::Source_push<prs::Safe_message>*, const prs::Safe_message&) override { ++count; }
    std::atomic<std::size_t> count{0};
};

// Sends until the receiver has something, then the measured burst; the rate
// runs from the first send of the burst to its last arrival (or to the last
// arrival before a second without any, for frames the publisher dropped).
Result measure(zmq::socket_t& publisher, const std::string& frame, std::size_t messages,
               const std::function<std::size_t()>& received, const std::function<void()>& reset)
{
    while (received() == 0)
    {
        publisher.send(zmq::buffer(frame), zmq::send_flags::none);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reset();
    const double cpu_before = process_cpu_seconds();
    const double faults_before = minor_faults();
    const auto started = Clock::now();
    for (std::size_t i = 0; i < messages; ++i)
        publisher.send(zmq::buffer(frame), zmq::send_flags::none);
    std::size_t seen = received();
    auto last_change = Clock::now();
    while (seen < messages && Clock::now() - last_change < std::chrono::seconds(1))
    {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (received() != seen)
        {
            seen = received();
            last_change = Clock::now();
        }
    }
    const auto ended = seen == messages ? Clock::now() : last_change;
    const double cpu = process_cpu_seconds() - cpu_before;
    const double faults = minor_faults() - faults_before;
    Result result;
    result.rate = static_cast<double>(seen) / std::chrono::duration<double>(ended - started).count();
    result.cpu_per_message = seen ? cpu / static_cast<double>(seen) : 0;
    result.faults_per_message = seen ? faults / static_cast<double>(seen) : 0;
    return result;
}

Result plain_run(const std::string& frame, std::size_t messages)
{
    // The subscriber has a context (and an I/O thread) of its own, as the
    // adapter's server has: one shared I/O thread would carry both ends.
    zmq::context_t context(1);
    zmq::context_t subscriber_context(1);
    zmq::socket_t publisher(context, ZMQ_PUB);
    zmq::socket_t subscriber(subscriber_context, ZMQ_SUB);
    const std::string address = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
    publisher.bind(address);
    subscriber.set(zmq::sockopt::subscribe, "");
    subscriber.connect(address);
    std::atomic<std::size_t> received{0};
    std::atomic<bool> done{false};
    std::thread reading(
        [&]
        {
            zmq::message_t message;
            while (!done)
            {
                zmq::pollitem_t item{subscriber.handle(), 0, ZMQ_POLLIN, 0};
                if (zmq::poll(&item, 1, std::chrono::milliseconds(100)) > 0 &&
                    subscriber.recv(message, zmq::recv_flags::dontwait))
                    ++received;
            }
        });
    const auto result = measure(
        publisher, frame, messages, [&] { return received.load(); }, [&] { received = 0; });
    done = true;
    reading.join();
    return result;
}

Result adapter_run(const std::string& frame, std::size_t messages)
{
    zmq::context_t context(1);
    zmq::socket_t publisher(context, ZMQ_PUB);
    const int port = keldo::test::free_loopback_port();
    publisher.bind("tcp://127.0.0.1:" + std::to_string(port));
    keldo::pb::controlmessages::v1::OutputCatalogEntry entry;
    entry.set_url("tcp://127.0.0.1:" + std::to_string(port));
    entry.set_name("bench");
    entry.set_direction(keldo::pb::controlmessages::v1::OutputCatalogEntry::OUTGOING);
    auto* option = entry.add_options();
    option->set_key("network_behavior");
    option->set_value("Publish_subscribe_fast");
    auto source = std::make_shared<rn::Zmq_source_adapter>(
        std::make_shared<const keldo::pb::controlmessages::v1::OutputCatalogEntry>(entry));
    auto counter = std::make_shared<Counter>();
    counter->connect(source->prs::Source_push<prs::Safe_message>::shared_interface());
    std::thread loop([&] { source->start(); });
    const auto result = measure(
        publisher, frame, messages, [&] { return counter->count.load(); }, [&] { counter->count = 0; });
    source->stop();
    loop.join();
    return result;
}

double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::vector<std::pair<std::size_t, std::size_t>> sizes = {{1000, 20000}, {1000000, 300}};
    std::printf("%10s %14s %14s %7s %18s %18s %16s %16s\n", "frame", "adapter msg/s", "plain msg/s", "ratio",
                "adapter CPU us/msg", "plain CPU us/msg", "adapter flt/msg", "plain flt/msg");
    for (const auto& [size, messages] : sizes)
    {
        const std::string frame = frame_of(size);
        std::vector<double> ours, plain, ours_cpu, plain_cpu, ours_faults, plain_faults;
        // Alternating runs, compared by their medians.
        for (int run = 0; run < 5; ++run)
        {
            const auto p = plain_run(frame, messages);
            const auto o = adapter_run(frame, messages);
            plain.push_back(p.rate);
            plain_cpu.push_back(p.cpu_per_message);
            ours.push_back(o.rate);
            ours_cpu.push_back(o.cpu_per_message);
            plain_faults.push_back(p.faults_per_message);
            ours_faults.push_back(o.faults_per_message);
        }
        const double o = median_of(ours);
        const double p = median_of(plain);
        std::printf("%10zu %14.0f %14.0f %7.2f %18.1f %18.1f %16.1f %16.1f  (target at least 0.8)\n", size, o, p,
                    p > 0 ? o / p : 0.0, median_of(ours_cpu) * 1e6, median_of(plain_cpu) * 1e6,
                    median_of(ours_faults), median_of(plain_faults));
    }
    return 0;
}
