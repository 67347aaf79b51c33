// The Media Decoder and the Media Converter against the ffmpeg program on
// the same clips, in the same run, each side in turn over several rounds:
// - decoding a 1080p H.264 clip with one thread and auto conversion off,
//   next to "ffmpeg -threads 1 -benchmark -i clip -f null -";
// - converting 1080p yuv420p frames to 640x360 rgb24, next to ffmpeg reading
//   the same frames raw through "scale=640:360:flags=fast_bilinear" with
//   "-pix_fmt rgb24" into "-f null".
// The figure is frames per CPU second (process CPU for our side; ffmpeg's
// own -benchmark user and system time, which leaves out its start-up); the
// ratio is of the medians, target at least 0.85 for each. Wall time beside.
//
//     keldo_bench_ffmpeg_media [frames] [rounds]    (defaults 120, 7)
#include "ffmpeg_comparison.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/ffmpeg/message_conversions.h"

#include "support/component/connection_table.h"
#include "support/component/extension_factory.h"
#include "support/data/ffmpeg_media.h"
#include "support/data/raw_video.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
using keldo::bench::Clock;
using keldo::bench::compare;
using keldo::bench::Measure;
using keldo::bench::process_cpu_seconds;
using keldo::bench::run_ffmpeg;

// A component of the extension with its properties, initialized and started;
// what it sends is counted and dropped.
struct Bench_component
{
    Bench_component(const std::string& type,
                    const std::vector<std::pair<std::string, keldo::cmp::Property_value>>& values)
        : component(keldo::test::extension_component_factory(KELDO_BENCH_EXTENSION_DIR)
                        .create_component(type, nullptr))
    {
        component->properties().get_property("instance_id")->set_value(std::string("bench"));
        for (const auto& [id, value] : values)
            component->properties().get_property(id)->set_value(value);
        connection = component->connect_output(
            "output", [this](const keldo::cmp::Component::Input_message&, const std::string&) { ++sent; });
        table.add(component);
        if (!component->initialize_component(table.context()) || !component->start_component())
            std::abort();
    }
    ~Bench_component() { component->stop_component(); }

    std::shared_ptr<keldo::cmp::Component> component;
    keldo::test::Connection_table table;
    boost::signals2::scoped_connection connection;
    std::atomic<int> sent{0};
};

std::vector<std::shared_ptr<const keldo::cmp::Message>>
as_messages(const std::vector<std::shared_ptr<pbc::BaseType>>& containers)
{
    std::vector<std::shared_ptr<const keldo::cmp::Message>> messages;
    for (const auto& container : containers)
        messages.push_back(std::make_shared<keldo::cmp::msg::Base_type_safe_message>(
            std::make_shared<keldo::cmp::msg::Base_type_safe>(container)));
    return messages;
}

// The messages through a new component; frames are what it sent.
Measure run_component(const std::string& type,
                      const std::vector<std::pair<std::string, keldo::cmp::Property_value>>& values,
                      const std::vector<std::shared_ptr<const keldo::cmp::Message>>& messages, int count)
{
    Bench_component bench(type, values);
    const double cpu = process_cpu_seconds();
    const auto begin = Clock::now();
    for (int i = 0; i < count; ++i)
        bench.component->receive("input", messages[static_cast<std::size_t>(i) % messages.size()], {"bench"});
    Measure measure;
    measure.wall_seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    measure.cpu_seconds = process_cpu_seconds() - cpu;
    measure.units = bench.sent;
    return measure;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    keldo::test::Temporary_folder folder;
    const std::string h264 = (folder.path() / "clip.mp4").string();
    const std::string raw = (folder.path() / "frames.yuv").string();
    const std::string make =
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
        std::to_string(frames);
    if (std::system((make + " -c:v libx264 -pix_fmt yuv420p '" + h264 + "'").c_str()) != 0 ||
        std::system((make + " -pix_fmt yuv420p -f rawvideo '" + raw + "'").c_str()) != 0)
        return 1;

    // The decoder's input: the clip's packets as messages, made before timing.
    const auto packets = as_messages(keldo::test::ffmpeg::packet_messages(h264));
    compare(
        "Media Decoder, 1080p H.264, one thread, auto conversion off", "frames", 0.85, rounds,
        [&]
        {
            return run_component("keldo::cmp::plg::ffmpeg::decoder::FFmpeg_decoder_plugin",
                                 {{"options_id", std::string("threads:1")}, {"auto_conversion_id", false}},
                                 packets, static_cast<int>(packets.size()));
        },
        [&] { return run_ffmpeg("-threads 1 -i '" + h264 + "' -f null -", frames); });

    // The converter's input: ten of the raw frames as messages, sent in turn.
    std::vector<std::shared_ptr<pbc::BaseType>> pictures;
    std::ifstream in(raw, std::ios::binary);
    for (int i = 0; i < 10; ++i)
    {
        auto message = std::make_shared<pbc::BaseType>();
        message->set_sourceid("bench");
        auto& item = *message->add_data();
        keldo::test::set_raw_video(item, pbd::VideoCodecProperties::PIX_FMT_YUV420P, 1920, 1080);
        std::string bytes(1920 * 1080 * 3 / 2, '\0');
        in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
        item.set_buffer(std::move(bytes));
        pictures.push_back(std::move(message));
    }
    const auto raw_messages = as_messages(pictures);
    compare(
        "Media Converter, 1080p yuv420p to 640x360 rgb24", "frames", 0.85, rounds,
        [&]
        {
            return run_component(
                "keldo::cmp::plg::ffmpeg::converter::FFmpeg_converter_plugin",
                {{"format_id", std::string("rgb24")}, {"options_id", std::string("width:640 height:360")}},
                raw_messages, frames);
        },
        [&]
        {
            return run_ffmpeg("-threads 1 -filter_threads 1 -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i '" +
                                  raw + "' -vf scale=640:360:flags=fast_bilinear -pix_fmt rgb24 -f null -",
                              frames);
        });
    return 0;
}
