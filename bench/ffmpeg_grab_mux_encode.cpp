// The Media Grabber, the Media Multiplexer and the Media Encoder against the
// ffmpeg program on one clip (640x360 H.264 at 25 fps and 8 Mbit/s in mp4),
// in the same run, each side in turn over several rounds:
// - grabbing packets (real time off, driven by "sync") of a clip of 20 times
//   the clip's packets, copied end to end by ffmpeg before timing, next to
//   "ffmpeg -i long -c copy -f null -" (packets per CPU second; target 0.5).
//   One long input rather than Loop: the grabber opens its input again at
//   every pass (with FFmpeg's stream probe, which decodes the first frames),
//   while "ffmpeg -stream_loop" seeks, so that a looped comparison measures
//   20 probes against none;
// - remuxing the grabber's packets of the long clip into mp4 through the
//   multiplexer, next to "ffmpeg -i long -c copy out.mp4" (MB per CPU
//   second; target 0.7), once in this process and once as a pipeline of the
//   real keldo_system_service (its process CPU from the start of the
//   pipeline until it is idle again), both ratios printed side by side;
// - encoding the clip's first 250 frames, decoded by the Media Decoder before
//   timing (grabbed 40 ms apart), with libx264 at bitrate 4, GOP 50 and one
//   thread, up to the drained stop, next to "ffmpeg -f rawvideo ... -c:v
//   libx264" with the same options into "-f null" (frames per CPU second;
//   target 0.9).

// Our side is process CPU time; ffmpeg's its own -benchmark user and system
// time, which leaves out its start-up. Wall time beside.
//
//     keldo_bench_ffmpeg_grab_mux_encode [frames] [rounds] [which]
// (defaults 750, 7 and "grab,remux,encode": the comparisons to run).
#include "ffmpeg_comparison.h"
#include "ffmpeg_service_round.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include "support/component/connection_table.h"
#include "support/component/extension_factory.h"
#include "support/data/ffmpeg_media.h"

#include <atomic>
#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
using keldo::bench::Clock;
using keldo::bench::compare;
using keldo::bench::Measure;
using keldo::bench::process_cpu_seconds;
using keldo::bench::run_ffmpeg;
using keldo::test::component;
using keldo::test::connection;
using keldo::test::property;

const std::string grabber_type = "keldo::cmp::plg::ffmpeg::grabber::FFmpeg_decoder_plugin";
const std::string muxer_type = "keldo::cmp::plg::ffmpeg::muxer::FFmpeg_muxer_plugin";
const std::string encoder_type = "keldo::cmp::plg::ffmpeg::encoder::FFmpeg_encoder_plugin";
const std::string decoder_type = "keldo::cmp::plg::ffmpeg::decoder::FFmpeg_decoder_plugin";
using Values = std::vector<std::pair<std::string, keldo::cmp::Property_value>>;

std::shared_ptr<keldo::cmp::Component> make(const std::string& type, const std::string& id,
                                            const Values& values)
{
    auto component =
        keldo::test::extension_component_factory(KELDO_BENCH_EXTENSION_DIR).create_component(type, nullptr);
    component->properties().get_property("instance_id")->set_value(id);
    for (const auto& [key, value] : values)
        component->properties().get_property(key)->set_value(value);
    return component;
}

std::shared_ptr<const keldo::cmp::Message> wrapped(std::shared_ptr<pbc::BaseType> container)
{
    return std::make_shared<keldo::cmp::msg::Base_type_safe_message>(
        std::make_shared<keldo::cmp::msg::Base_type_safe>(std::move(container)));
}

// A grabber driven by "sync" on the clip, played once, with a
// multiplexer writing its video into out when out is not empty; counts the
// packets it sent.
Measure grab(const std::string& clip, int packets, const fs::path& out)
{
    keldo::test::Connection_table table;
    auto grabber = make(grabber_type, "grabber", {{"input_id", clip}});
    std::shared_ptr<keldo::cmp::Component> muxer;
    std::atomic<int> sent{0};
    table.connect(grabber, "output_1", grabber, "sync"); // a connection into "sync": no runnable
    if (!out.empty())
    {
        fs::remove(out);
        muxer = make(muxer_type, "muxer", {{"output_id", out.string()}, {"format_id", std::string("mp4")}});
        table.connect(grabber, "output_1", muxer, "video1");
        if (!muxer->initialize_component(table.context()) || !muxer->start_component())
            std::abort();
    }
    const auto connection =
        grabber->connect_output("output_1",
                                [&](const keldo::cmp::Component::Input_message& message, const std::string&)
                                {
                                    ++sent;
                                    if (muxer)
                                        muxer->receive("video1", message, {"grabber"});
                                });
    if (!grabber->initialize_component(table.context()) || !grabber->start_component())
        std::abort();
    const auto tick = wrapped(std::make_shared<pbc::BaseType>());
    const double cpu = process_cpu_seconds();
    const auto begin = Clock::now();
    for (int i = 0; i < packets; ++i)
        grabber->receive("sync", tick, {"bench"});
    grabber->stop_component();
    if (muxer)
        muxer->stop_component();
    Measure measure;
    measure.wall_seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    measure.cpu_seconds = process_cpu_seconds() - cpu;
    measure.units = out.empty() ? sent.load() : static_cast<double>(fs::file_size(clip)) / 1e6;
    if (sent != packets)
    {
        std::fprintf(stderr, "the grabber sent %d of %d packets\n", sent.load(), packets);
        std::exit(1);
    }
    return measure;
}

void set_grabbing_time(pbc::BaseType& message, std::uint64_t microseconds)
{
    using Time = pbc::coordinates::Time;
    auto& coordinates = *message.mutable_coordinates();
    for (int i = coordinates.size() - 1; i >= 0; --i)
        if (coordinates.Get(i).HasExtension(Time::coordinate) &&
            coordinates.Get(i).GetExtension(Time::coordinate).format() == Time::UtcEpoch)
            coordinates.DeleteSubrange(i, 1);
    keldo::ext::ffmpeg::add_time_coordinate(coordinates, Time::Grabber, Time::UtcEpoch, microseconds);
}

// The frames through a new encoder, its drained stop included; units are
// the frames given in, once all packets are out.
Measure encode(const std::vector<std::shared_ptr<const keldo::cmp::Message>>& frames)
{
    keldo::test::Connection_table table;
    auto encoder = make(encoder_type, "encoder",
                        {{"encoder_id", std::string("libx264")},
                         {"bitrate_id", std::string("4")},
                         {"gop_length_id", std::string("50")},
                         {"options_id", std::string("threads:1")}});
    std::atomic<int> packets{0};
    const auto connection = encoder->connect_output(
        "output", [&](const keldo::cmp::Component::Input_message&, const std::string&) { ++packets; });
    table.add(encoder);
    if (!encoder->initialize_component(table.context()) || !encoder->start_component())
        std::abort();
    const double cpu = process_cpu_seconds();
    const auto begin = Clock::now();
    for (const auto& frame : frames)
        encoder->receive("input", frame, {"bench"});
    encoder->stop_component();
    Measure measure;
    measure.wall_seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    measure.cpu_seconds = process_cpu_seconds() - cpu;
    measure.units = static_cast<double>(frames.size());
    if (packets != static_cast<int>(frames.size()))
    {
        std::fprintf(stderr, "the encoder gave %d packets for %zu frames\n", packets.load(), frames.size());
        std::exit(1);
    }
    return measure;
}

// The grabber (free-running) into a multiplexer writing mp4, in the service.
std::string remux_pipeline(const std::string& clip, const fs::path& out)
{
    return keldo::test::v2_pipeline(
        component(1, "grabber", grabber_type, property("input_id", clip)) +
        component(2, "muxer", muxer_type,
                  property("output_id", out.string()) + property("format_id", "mp4")) +
        connection(1, "output_1", 2, "video1"));
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(250, std::atoi(argv[1])) : 750;
    const int encoded = 250;
    const int passes = 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    const std::string which = argc > 3 ? argv[3] : "grab,remux,encode";
    const auto runs = [&](const char* name) { return which.find(name) != std::string::npos; };
    keldo::test::Temporary_folder folder;
    const std::string clip = (folder.path() / "clip.mp4").string();
    const std::string raw = (folder.path() / "frames.yuv").string();
    const std::string make_clip =
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=640x360:rate=25 -frames:v " +
        std::to_string(frames) + " -c:v libx264 -b:v 8M -pix_fmt yuv420p -g 25 '" + clip + "'";
    const std::string decode_clip = "ffmpeg -nostdin -y -loglevel error -i '" + clip + "' -frames:v " +
                                    std::to_string(encoded) + " -f rawvideo '" + raw + "'";
    if (std::system(make_clip.c_str()) != 0 || std::system(decode_clip.c_str()) != 0)
        return 1;
    const auto clip_packets = keldo::test::ffmpeg::packet_messages(clip);

    const std::string long_clip = (folder.path() / "long.mp4").string();
    int long_packets = 0;
    if (runs("grab") || runs("remux"))
    {
        const std::string make_long = "ffmpeg -nostdin -y -loglevel error -stream_loop " +
                                      std::to_string(passes - 1) + " -i '" + clip + "' -c copy '" +
                                      long_clip + "'";
        if (std::system(make_long.c_str()) != 0)
            return 1;
        long_packets = static_cast<int>(keldo::test::ffmpeg::packet_messages(long_clip).size());
    }
    if (runs("grab"))
        compare(
            "Media Grabber, real time off, 640x360 H.264 mp4", "packets", 0.5, rounds,
            [&] { return grab(long_clip, long_packets, {}); },
            [&] { return run_ffmpeg("-i '" + long_clip + "' -c copy -f null -", long_packets); });

    // The long clip, so that each side's run takes long enough for ffmpeg's
    // -benchmark times, which count in whole clock ticks, to be exact.
    const fs::path ours = folder.path() / "ours.mp4";
    const fs::path theirs = folder.path() / "theirs.mp4";
    if (runs("remux"))
    {
        const double megabytes = static_cast<double>(fs::file_size(long_clip)) / 1e6;
        const auto reference = [&]
        { return run_ffmpeg("-y -i '" + long_clip + "' -c copy '" + theirs.string() + "'", megabytes); };
        const double in_process = compare(
            "Media Grabber into Media Multiplexer, remux into mp4", "MB", 0.7, rounds,
            [&] { return grab(long_clip, long_packets, ours); }, reference);
        keldo::bench::find_built_programs();
        const fs::path service_folder = folder.path() / "service";
        const double through_service = compare(
            "Service: Media Grabber into Media Multiplexer, remux into mp4", "MB", 0.7, rounds,
            [&]
            {
                fs::remove_all(service_folder);
                fs::create_directories(service_folder);
                const fs::path written = service_folder / "ours.mp4";
                const auto measure = keldo::bench::service_round(
                    service_folder, "remux.kdp", remux_pipeline(long_clip, written), megabytes);
                std::error_code error;
                if (fs::file_size(written, error) < fs::file_size(long_clip) * 9 / 10)
                {
                    std::fprintf(stderr, "the service wrote %s of %ju bytes\n",
                                 error ? "none" : std::to_string(fs::file_size(written, error)).c_str(),
                                 static_cast<std::uintmax_t>(fs::file_size(long_clip)));
                    std::exit(1);
                }
                return measure;
            },
            reference);
        std::printf("Remux into mp4 against ffmpeg -c copy (MB per CPU second, ratio of medians): in process "
                    "%.2f, through the service %.2f (target >= 0.70)\n",
                    in_process, through_service);
        fs::remove(ours);
        fs::remove(theirs);
        fs::remove_all(service_folder);
    }
    if (!long_clip.empty())
        fs::remove(long_clip);

    if (!runs("encode"))
        return 0;
    // The encoder's input: the clip's first frames from the Media Decoder,
    // grabbed 40 ms apart, made before timing.
    std::vector<std::shared_ptr<const keldo::cmp::Message>> pictures;
    {
        keldo::test::Connection_table table;
        auto decoder = make(decoder_type, "decoder", {{"auto_conversion_id", false}});
        const auto connection =
            decoder->connect_output("output", [&](const keldo::cmp::Component::Input_message& message,
                                                  const std::string&) { pictures.push_back(message); });
        table.add(decoder);
        if (!decoder->initialize_component(table.context()) || !decoder->start_component())
            return 1;
        std::uint64_t time = 1000000000ull * 1000000;
        for (const auto& packet : clip_packets)
        {
            if (static_cast<int>(pictures.size()) >= encoded)
                break;
            set_grabbing_time(*packet, time += 40000);
            decoder->receive("input", wrapped(packet), {"bench"});
        }
        decoder->stop_component();
        pictures.resize(std::min<std::size_t>(pictures.size(), encoded));
    }
    compare(
        "Media Encoder, libx264 640x360, bitrate 4, GOP 50, one thread", "frames", 0.9, rounds,
        [&] { return encode(pictures); },
        [&]
        {
            return run_ffmpeg(
                "-threads 1 -f rawvideo -pix_fmt yuv420p -s 640x360 -r 25 -i '" + raw +
                    "' -c:v libx264 -threads 1 -b:v 4M -minrate 4M -maxrate 4M -bufsize 4M -g 50 "
                    "-f null -",
                encoded);
        });
    return 0;
}
