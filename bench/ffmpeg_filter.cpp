// The Media Filter with "video_draw_grid" on 1080p rgb24 frames against the
// ffmpeg program reading the same frames raw through the same drawgrid into
// "-f null", in the same run, each side in turn over several rounds. The
// figure is frames per CPU second (process CPU for our side; ffmpeg's own
// -benchmark user and system time); the ratio is of the medians, target at
// least 0.8. Wall time beside.
//
//     keldo_bench_ffmpeg_filter [frames] [rounds]    (defaults 100, 7)
#include "ffmpeg_comparison.h"

#include "keldo/cmp/msg/base_type_message.h"

#include "support/component/connection_table.h"
#include "support/component/extension_factory.h"
#include "support/data/ffmpeg_media.h"
#include "support/data/raw_video.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
using keldo::bench::Clock;
using keldo::bench::Measure;
using keldo::bench::process_cpu_seconds;

const std::string filter_type = "keldo::cmp::plg::ffmpeg::filter::FFmpeg_filter_plugin";
const std::string encoder_type = "keldo::cmp::plg::ffmpeg::encoder::FFmpeg_encoder_plugin";

// The messages through a new Media Filter with one connected input; frames
// are what it sent.
Measure run_filter(const std::vector<std::shared_ptr<const keldo::cmp::Message>>& messages, int count)
{
    auto& factory = keldo::test::extension_component_factory(KELDO_BENCH_EXTENSION_DIR);
    const auto filter = factory.create_component(filter_type, nullptr);
    const auto upstream = factory.create_component(encoder_type, nullptr);
    filter->properties().get_property("instance_id")->set_value(std::string("bench"));
    filter->properties().get_property("filter_id")->set_value(std::string("video_draw_grid"));
    upstream->properties().get_property("instance_id")->set_value(std::string("up"));
    std::atomic<int> sent{0};
    const boost::signals2::scoped_connection connection = filter->connect_output(
        "output", [&sent](const keldo::cmp::Component::Input_message&, const std::string&) { ++sent; });
    keldo::test::Connection_table table;
    table.connect(upstream, "output", filter, "input");
    if (!filter->initialize_component(table.context()) || !filter->start_component())
        std::abort();
    const double cpu = process_cpu_seconds();
    const auto begin = Clock::now();
    for (int i = 0; i < count; ++i)
        filter->receive("input", messages[static_cast<std::size_t>(i) % messages.size()], {"up"});
    Measure measure;
    measure.wall_seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    measure.cpu_seconds = process_cpu_seconds() - cpu;
    measure.units = sent;
    filter->stop_component();
    return measure;
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 100;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    keldo::test::Temporary_folder folder;
    const std::string raw = (folder.path() / "frames.rgb").string();
    // Ten distinct frames, used in turn by both sides.
    if (std::system(
            ("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 10 "
             "-pix_fmt rgb24 -f rawvideo '" +
             raw + "'")
                .c_str()) != 0)
        return 1;
    std::vector<std::shared_ptr<const keldo::cmp::Message>> messages;
    std::ifstream in(raw, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t size = 1920 * 1080 * 3;
    for (std::size_t i = 0; i < 10; ++i)
    {
        auto message = std::make_shared<pbc::BaseType>();
        auto& item = *message->add_data();
        keldo::test::set_raw_video(item, pbd::VideoCodecProperties::PIX_FMT_RGB24, 1920, 1080);
        item.set_buffer(all.substr(i * size, size));
        item.add_streamindices("1");
        messages.push_back(std::make_shared<keldo::cmp::msg::Base_type_safe_message>(
            std::make_shared<keldo::cmp::msg::Base_type_safe>(std::move(message))));
    }
    keldo::bench::compare(
        "Media Filter, video_draw_grid on 1080p rgb24", "frames", 0.8, rounds,
        [&] { return run_filter(messages, frames); },
        [&]
        {
            return keldo::bench::run_ffmpeg(
                "-stream_loop " + std::to_string(frames / 10 - 1) +
                    " -f rawvideo -pix_fmt rgb24 -s 1920x1080 -i '" + raw +
                    "' -vf drawgrid=width=240:height=135:thickness=2:color=white@0.7,"
                    "format=rgb24 -f null -",
                (frames / 10) * 10.0);
        });
    return 0;
}
