// The Media Grabber, the Media Decoder and the Media Converter in the real
// keldo_system_service, next to the ffmpeg program on the same 1080p H.264
// clip, in the same run, each side in turn over several rounds:
// - grab and decode (one decoder thread, auto conversion off) into a sink
//   (an Output Placeholder), next to "ffmpeg -threads 1 -i clip -f null -";
// - the same through the converter into rgb24 at the clip's size, next to
//   "ffmpeg -threads 1 -i clip -pix_fmt rgb24 -f null -".
// The grabber reads the file as fast as the engine takes its messages (real
// time off: it waits for the chain, which therefore drops nothing). Our
// figure is the service process's CPU time from the start of the pipeline
// until the chain is idle again; ffmpeg's is its own -benchmark user and
// system time. Frames per CPU second, ratio of the medians (target 0.85),
// with the CPU and wall milliseconds per frame beside, and the converter's
// share (the difference of the two pipelines) on each side.
//
//     keldo_bench_ffmpeg_service_path [frames] [rounds]    (defaults 150, 5)
#include "ffmpeg_service_round.h"

#include "support/temporary_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
namespace fs = std::filesystem;
using keldo::bench::Measure;
using keldo::test::component;
using keldo::test::connection;
using keldo::test::property;

const std::string grabber_type = "keldo::cmp::plg::ffmpeg::grabber::FFmpeg_decoder_plugin";
const std::string decoder_type = "keldo::cmp::plg::ffmpeg::decoder::FFmpeg_decoder_plugin";
const std::string converter_type = "keldo::cmp::plg::ffmpeg::converter::FFmpeg_converter_plugin";
const std::string sink_type = "keldo::cmp::plg::basic::placeholder::output::Output_placeholder";

std::string pipeline_text(const std::string& clip, bool convert)
{
    std::string body = component(1, "grabber", grabber_type, property("input_id", clip)) +
                       component(2, "decoder", decoder_type,
                                 property("options_id", "threads:1") + property("auto_conversion_id", "0")) +
                       component(4, "sink", sink_type) + connection(1, "output_1", 2, "input");
    if (convert)
        body += component(3, "converter", converter_type, property("format_id", "rgb24")) +
                connection(2, "output", 3, "input") + connection(3, "output", 4, "input");
    else
        body += connection(2, "output", 4, "input");
    return keldo::test::v2_pipeline(body);
}

Measure keldo_round(const fs::path& folder, const std::string& clip, bool convert, int frames)
{
    return keldo::bench::service_round(folder, convert ? "convert.kdp" : "decode.kdp",
                                       pipeline_text(clip, convert), frames);
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(25, std::atoi(argv[1])) : 150;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    keldo::bench::find_built_programs();
    keldo::test::Temporary_folder folder;
    const std::string clip = (folder.path() / "clip.mp4").string();
    const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 "
                             "-frames:v " +
                             std::to_string(frames) + " -c:v libx264 -pix_fmt yuv420p '" + clip + "'";
    if (std::system(make.c_str()) != 0)
        return 1;
    std::vector<double> shares[2];
    for (const bool convert : {false, true})
    {
        std::vector<Measure> ours, theirs;
        keldo::bench::compare(
            convert ? "Service: Media Grabber, Media Decoder, Media Converter to rgb24, 1080p H.264"
                    : "Service: Media Grabber and Media Decoder, 1080p H.264, one decoder thread",
            "frames", 0.85, rounds,
            [&]
            {
                ours.push_back(keldo_round(folder.path(), clip, convert, frames));
                return ours.back();
            },
            [&]
            {
                theirs.push_back(keldo::bench::run_ffmpeg("-threads 1 -filter_threads 1 -i '" + clip + "'" +
                                                              (convert ? " -pix_fmt rgb24" : "") +
                                                              " -f null -",
                                                          frames));
                return theirs.back();
            });
        std::vector<double> cpu_ours, cpu_theirs;
        for (const auto& m : ours)
            cpu_ours.push_back(m.cpu_seconds * 1000 / m.units);
        for (const auto& m : theirs)
            cpu_theirs.push_back(m.cpu_seconds * 1000 / m.units);
        shares[0].push_back(keldo::bench::median(cpu_ours));
        shares[1].push_back(keldo::bench::median(cpu_theirs));
    }
    std::printf("Converter's share (median CPU ms per frame, with minus without): Keldo %.3f, ffmpeg %.3f\n",
                shares[0][1] - shares[0][0], shares[1][1] - shares[1][0]);
    return 0;
}
