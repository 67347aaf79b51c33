// Frames per second of a video item's player: a 1080p H.264 elementary
// stream, one access unit per container message, pushed through the media
// IO into the player stand-in, which demuxes, decodes (libavcodec, the same
// thread count as the reference) and hands every picture to a renderer;
// next to "ffmpeg -threads N -i <the same stream> -f null -" in the same
// run. The player is fed as fast as it reads (the queue never overflows, so
// every frame is decoded); the rounds alternate which side goes first.
// Target: at least 0.8 of the reference's frames per second (wall), with
// the CPU per frame beside it (target at most 1.25 times the reference's).
//
//     keldo_bench_qtav_player_decode [frames] [threads] [rounds]   (defaults 300, 4, 5)
#include "cpu_cost.h"

#include "keldo/ext/qt/media/base_type_safe_idx_media_io.h"
#include "keldo/ext/qtav/av_player.h"
#include "keldo/ext/qtav/video_renderer.h"

#include "support/component/video_stream_frames.h"
#include "support/temporary_folder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace bench = keldo::bench;
namespace media = keldo::ext::qt::media;
namespace qtav = keldo::ext::qtav;
namespace video = keldo::test::video;
using Codec = video::pbd::MediaCodecProperties;
using Pixel = video::pbd::VideoCodecProperties;

bench::Sample run_player(const std::vector<video::Message>& messages, int threads)
{
    media::Base_type_safe_idx_media_io io;
    qtav::VideoRenderer renderer;
    qtav::AVPlayer player;
    player.setInput(&io);
    player.setRenderer(&renderer);
    player.setOptionsForFormat({{"format_whitelist", "h264"},
                                {"video_size", "1920x1080"},
                                {"pixel_format", "yuv420p"},
                                {"analyzeduration", "2M"},
                                {"probesize", "10M"},
                                {"fflags", "nobuffer"}});
    player.setOptionsForVideoCodec({{"threads", QString::number(threads)}});

    const bench::Usage before = bench::self_usage();
    player.play();
    for (const auto& message : messages)
    {
        while (io.queued_packets() >= media::Base_type_safe_idx_media_io::max_packets - 1)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        io.push(message, 0);
    }
    while (io.queued_packets() > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    // The end of the stream: the reader gets 0 and the decoder gives its last pictures.
    io.close();
    while (!player.reached_end())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const bench::Usage after = bench::self_usage();
    player.stop();
    if (player.decoded_frames() != messages.size() || player.corrupt_frames() != 0)
        std::fprintf(stderr, "player decoded %llu of %zu frames (%llu broken)\n",
                     static_cast<unsigned long long>(player.decoded_frames()), messages.size(),
                     static_cast<unsigned long long>(player.corrupt_frames()));
    return bench::between(before, after, static_cast<double>(player.decoded_frames()));
}

bench::Sample run_ffmpeg(const std::string& path, int threads, std::size_t frames)
{
    const std::string command = "ffmpeg -nostdin -loglevel error -threads " + std::to_string(threads) +
                                " -i '" + path + "' -f null - >/dev/null 2>&1";
    const bench::Usage before = bench::children_usage();
    if (std::system(command.c_str()) != 0)
    {
        std::fprintf(stderr, "%s failed\n", command.c_str());
        std::exit(1);
    }
    return bench::between(before, bench::children_usage(), static_cast<double>(frames));
}
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;

    keldo::test::Temporary_folder folder;
    const std::string path = (folder.path() / "bench_1080p.h264").string();
    const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=30 "
                             "-frames:v " +
                             std::to_string(frames) +
                             " -c:v libx264 -preset veryfast -pix_fmt yuv420p -bf 0 -g 30 -f h264 '" + path +
                             "'";
    if (std::system(make.c_str()) != 0)
    {
        std::fprintf(stderr, "could not make the stream\n");
        return 1;
    }
    const auto units = video::access_units(path, "h264");
    std::vector<video::Message> messages;
    const video::Frame_format format{Codec::CODEC_ID_H264, Pixel::PIX_FMT_YUV420P, 1920, 1080};
    for (const auto& unit : units)
        messages.push_back(video::video_message(format, unit.bytes, unit.key));

    bench::Side ours{"player stand-in", "frame", 1e3, "ms", {}};
    bench::Side reference{"ffmpeg -f null", "frame", 1e3, "ms", {}};
    for (int round = 0; round < rounds; ++round)
    {
        if (round % 2 == 0)
        {
            ours.rounds.push_back(run_player(messages, threads));
            reference.rounds.push_back(run_ffmpeg(path, threads, units.size()));
        }
        else
        {
            reference.rounds.push_back(run_ffmpeg(path, threads, units.size()));
            ours.rounds.push_back(run_player(messages, threads));
        }
    }
    const std::string title = "1080p H.264 (" + std::to_string(units.size()) + " frames, " +
                              std::to_string(threads) +
                              " decoder threads) through the media IO into the player";
    const bool cpu = bench::print_cpu_figure(title, ours, reference, 1.25);
    const bool fps = bench::print_throughput_figure(ours, reference, 0.8);
    return cpu && fps ? 0 : 2;
}
