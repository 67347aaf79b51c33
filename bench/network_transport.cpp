// The network writer -> network reader path (writer "Push" -> reader "Pull"
// and writer "Publish Fast" -> reader "Subscribe", both plugins as the
// service loads them, in this process, on loopback) next to a bare cppzmq
// PUSH -> PULL and PUB -> SUB loop with frames of the same sizes, in one run.
// Prints the message rates and their ratio for frames of 1 KB, 100 KB and
// 1 MB (or of the one size given as its argument). Target: at least 0.6 of
// the bare rate at 100 KB and 1 MB.
//
// The plugins are looked up next to this benchmark's build folder
// (bench/../bin/keldo_plugins).
#include "keldo/cmp/component.h"
#include "keldo/cmp/component_context.h"
#include "keldo/cmp/man/pimpl/plugin_component.h"
#include "keldo/cmp/man/plugin_library.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "../tests/support/peers/free_port.h"

#include <zmq.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;
using Clock = std::chrono::steady_clock;

fs::path plugin_folder()
{
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path().parent_path() / "bin" / "keldo_plugins";
}

std::shared_ptr<keldo::cmp::Component> plugin(const std::string& name, const std::string& id)
{
    auto component =
        keldo::cmp::man::pimpl::Create_plugin_component(keldo::cmp::man::load_plugin_shared_library(
            plugin_folder() / ("keldo_cmp_plg_" + name + ".so")))(nullptr);
    component->properties().get_property("instance_id")->set_value(id);
    return component;
}

void set(keldo::cmp::Component& component, const std::string& key, keldo::cmp::Property_value value)
{
    component.properties().get_property(key)->set_value(std::move(value));
}

std::shared_ptr<pbc::BaseType> container(std::size_t size)
{
    auto made = std::make_shared<pbc::BaseType>();
    made->set_sourceid("bench");
    made->add_data()->set_buffer(std::string(size, 'b'));
    return made;
}

struct Pair
{
    const char* name;
    int bare_sender;
    int bare_receiver;
    const char* writer_behavior;
    const char* reader_behavior;
};

// Messages per second from the first send to the last arrival; messages a
// publisher drops count as not delivered.
double rate(std::size_t delivered, Clock::duration took)
{
    return static_cast<double>(delivered) / std::chrono::duration<double>(took).count();
}

// Waits until the count reaches the target or stops growing for a second.
void wait_for(const std::atomic<std::size_t>& count, std::size_t target, Clock::time_point& last_change)
{
    std::size_t seen = count;
    last_change = Clock::now();
    while (seen < target && Clock::now() - last_change < std::chrono::seconds(1))
    {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (count != seen)
        {
            seen = count;
            last_change = Clock::now();
        }
    }
}

double bare_run(const Pair& pair, std::size_t size, std::size_t messages)
{
    zmq::context_t context(1);
    zmq::socket_t receiver(context, pair.bare_receiver);
    zmq::socket_t sender(context, pair.bare_sender);
    const std::string address = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
    // The same roles as the plugins: PULL binds and PUSH connects, PUB binds and SUB connects.
    if (pair.bare_receiver == ZMQ_SUB)
    {
        receiver.set(zmq::sockopt::subscribe, "");
        sender.bind(address);
        receiver.connect(address);
    }
    else
    {
        receiver.bind(address);
        sender.connect(address);
    }
    const std::string frame = container(size)->SerializeAsString();
    std::atomic<std::size_t> received{0};
    std::atomic<bool> done{false};
    std::thread reading(
        [&]
        {
            zmq::message_t message;
            while (!done)
            {
                zmq::pollitem_t item{receiver.handle(), 0, ZMQ_POLLIN, 0};
                if (zmq::poll(&item, 1, std::chrono::milliseconds(100)) > 0 && receiver.recv(message))
                {
                    ++received;
                }
            }
        });
    while (received == 0)
    {
        sender.send(zmq::buffer(frame), zmq::send_flags::none);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Clock::time_point ignored;
    wait_for(received, messages, ignored);
    received = 0;
    const auto started = Clock::now();
    for (std::size_t i = 0; i < messages; ++i)
        sender.send(zmq::buffer(frame), zmq::send_flags::none);
    Clock::time_point last;
    wait_for(received, messages, last);
    const std::size_t delivered = received;
    done = true;
    reading.join();
    return rate(delivered, (delivered == messages ? Clock::now() : last) - started);
}

double plugin_run(const Pair& pair, std::size_t size, std::size_t messages)
{
    const int port = keldo::test::free_loopback_port();
    const auto reader = plugin("network_reader", "reader");
    set(*reader, "network_behavior", std::string(pair.reader_behavior));
    set(*reader, "port", static_cast<std::uint32_t>(port));
    const auto writer = plugin("network_writer", "writer");
    set(*writer, "network_behavior", std::string(pair.writer_behavior));
    set(*writer, "host", std::string("127.0.0.1"));
    set(*writer, "port", static_cast<std::uint32_t>(port));
    std::atomic<std::size_t> received{0};
    const auto connection = reader->connect_output(
        "output", [&](const keldo::cmp::Component::Input_message&, const std::string&) { ++received; });
    const keldo::cmp::Component_context context;
    // The binding side first.
    const auto& first = pair.bare_receiver == ZMQ_SUB ? writer : reader;
    const auto& second = pair.bare_receiver == ZMQ_SUB ? reader : writer;
    if (!first->initialize_component(context) || !first->start_component() ||
        !second->initialize_component(context) || !second->start_component())
        return 0;
    const auto message = std::make_shared<keldo::cmp::msg::Base_type_safe_message>(
        std::make_shared<keldo::cmp::msg::Base_type_safe>(container(size)));
    while (received == 0)
    {
        writer->receive("input", message, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Clock::time_point ignored;
    wait_for(received, messages, ignored);
    received = 0;
    const auto started = Clock::now();
    for (std::size_t i = 0; i < messages; ++i)
        writer->receive("input", message, {});
    Clock::time_point last;
    wait_for(received, messages, last);
    const std::size_t delivered = received;
    const double measured = rate(delivered, (delivered == messages ? Clock::now() : last) - started);
    writer->stop_component();
    reader->stop_component();
    return measured;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (!fs::exists(plugin_folder() / "keldo_cmp_plg_network_writer.so"))
    {
        std::fprintf(stderr, "no network plugins in %s (build them first)\n", plugin_folder().c_str());
        return 1;
    }
    const std::vector<Pair> pairs = {{"PUSH -> PULL", ZMQ_PUSH, ZMQ_PULL, "Push", "pull"},
                                     {"PUB -> SUB", ZMQ_PUB, ZMQ_SUB, "Publish_subscribe_fast", "subscribe"}};
    const std::vector<std::pair<std::size_t, std::size_t>> sizes = {
        {1000, 20000}, {100000, 2000}, {1000000, 300}};
    std::printf("%-14s %10s %16s %16s %8s\n", "path", "frame", "writer->reader/s", "bare cppzmq/s", "ratio");
    // An optional frame size runs that size alone.
    const std::size_t only = argc > 1 ? std::stoul(argv[1]) : 0;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (const auto& pair : pairs)
        for (const auto& [size, messages] : sizes)
        {
            if (only != 0 && size != only)
                continue;
            // Alternating runs, compared by their medians.
            std::vector<double> ours;
            std::vector<double> bare;
            for (int run = 0; run < 3; ++run)
            {
                bare.push_back(bare_run(pair, size, messages));
                ours.push_back(plugin_run(pair, size, messages));
            }
            const double o = median(ours);
            const double b = median(bare);
            std::printf("%-14s %10zu %16.0f %16.0f %8.2f%s\n", pair.name, size, o, b, b > 0 ? o / b : 0.0,
                        size >= 100000 ? "  (target at least 0.6)" : "");
        }
    return 0;
}
