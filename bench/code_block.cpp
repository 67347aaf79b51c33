// A Code Block library instance with the pass-through library, which copies
// each input frame into the buffer it requests: the time of one 1080p and one
// 4K UYVY frame through the Code Block (writing the input message, the read
// cycle that builds the output container with its zero-filled buffer, the
// buffer write in which the library copies) against a memcpy of the same size
// into a buffer allocated once; and a message of 1000 scalar double sensors
// that the library sends back inverted, against copying that container.
// Each figure is the median of 15 runs. Target: a frame at most 3 times the
// memcpy.
#include "code_block_library_instance.h"

#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/data/raw_video.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace
{

namespace pbc = keldo::pb::container::v1;
using keldo::xtn::code::Code_block_library_instance;
using keldo::xtn::code::Code_block_output_collection;

double median_seconds(const std::function<void()>& run)
{
    std::vector<double> runs;
    for (int i = 0; i < 15; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

pbc::BaseType frame_message(std::uint32_t width, std::uint32_t height)
{
    pbc::BaseType container;
    container.set_sourceid("camera");
    auto* item = container.add_data();
    item->set_buffer(std::string(std::size_t(width) * height * 2, '\x5a'));
    keldo::test::set_raw_video(*item, pbc::data::VideoCodecProperties::PIX_FMT_UYVY422, width, height);
    return container;
}

void frame(Code_block_library_instance& instance, const char* name, std::uint32_t width, std::uint32_t height)
{
    const auto message = frame_message(width, height);
    const std::size_t size = message.data(0).buffer().size();
    bool ok = true;
    Code_block_output_collection output;
    const double through = median_seconds(
        [&]
        {
            output.clear();
            ok = instance.process("data_input_0", message, "camera", output) && ok;
        });
    ok = ok && output.size() == 1 && output.begin()->second->data(0).buffer() == message.data(0).buffer();
    std::vector<char> target(size);
    const double copy = median_seconds(
        [&]
        {
            std::memcpy(target.data(), message.data(0).buffer().data(), size);
            asm volatile("" : : "r"(target.data()) : "memory");
        });
    std::printf("%s UYVY (%zu bytes): memcpy (reference) %.3f ms, Code Block %.3f ms, ratio %.2f (target: at "
                "most 3)%s\n",
                name, size, copy * 1e3, through * 1e3, through / copy, ok ? "" : "  OUTPUT WRONG");
}

void sensors(Code_block_library_instance& instance)
{
    pbc::BaseType message;
    message.set_sourceid("sensors");
    for (int i = 0; i < 1000; ++i)
    {
        auto* sensor = message.add_sensors();
        sensor->set_name("s" + std::to_string(i));
        sensor->set_structure(pbc::sensors::Sensor::SCALAR);
        sensor->set_data(pbc::sensors::Sensor::DOUBLE);
        sensor->add_doublevalue(i);
    }
    bool ok = true;
    Code_block_output_collection output;
    const double through = median_seconds(
        [&]
        {
            output.clear();
            ok = instance.process("data_input_0", message, "sensors", output) && ok;
        });
    ok = ok && output.size() == 1 && output.begin()->second->sensors_size() == 1000 &&
         output.begin()->second->sensors(7).doublevalue(0) == -7.0;
    const double copy = median_seconds(
        [&]
        {
            pbc::BaseType copied(message);
            asm volatile("" : : "r"(&copied) : "memory");
        });
    std::printf(
        "1000 sensors: container copy (reference) %.3f ms, Code Block (inverted) %.3f ms, ratio %.2f%s\n",
        copy * 1e3, through * 1e3, through / copy, ok ? "" : "  OUTPUT WRONG");
}

} // namespace

int main()
{
    Code_block_library_instance instance("Code Block", {"bench", {"1"}, {}}, KELDO_BENCH_CODE_BLOCK_LIBRARY);
    frame(instance, "1080p", 1920, 1080);
    frame(instance, "4K", 3840, 2160);
    sensors(instance);
    return 0;
}
