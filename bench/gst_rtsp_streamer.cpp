// The RTSP Streamer's CPU time per frame delivered to four TCP clients, next
// to GstRtspServer serving the same stream by itself. A 1080p30 H.264 file
// goes through the real keldo_system_service (a shared pipeline of filesrc
// and h264parse into the application sink, whose messages feed the RTSP
// Streamer) and through a python3-gi GstRtspServer whose media is filesrc and
// h264parse (the same library, without appsrc). Two cases: the file paced
// by identity sync=true before the application sink, and the file as it is,
// read as fast as the pipeline takes it. Each side serves four ffmpeg
// clients, each copying 150 frames; the sides take turns over several rounds
// and the figure of each case is the ratio of the medians of the server
// processes' CPU time per delivered frame (target at most 1.3), printed with
// both sides' CPU, wall time and frames.
#include "cpu_cost.h"

#include "../tests/support/component/gst_pipeline_text.h"
#include "../tests/support/peers/free_port.h"
#include "../tests/support/service/controlled_service.h"
#include "../tests/support/service/service_process.h"
#include "../tests/support/temporary_folder.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using keldo::test::component;
using keldo::test::connection;
using keldo::test::discovered;
using keldo::test::gst_element;
using keldo::test::gst_pad;
using keldo::test::property;
using keldo::test::Service_process;
using Clock = std::chrono::steady_clock;

const int rounds = std::getenv("KELDO_BENCH_ROUNDS") ? std::atoi(std::getenv("KELDO_BENCH_ROUNDS")) : 3;
const int clients = std::getenv("KELDO_BENCH_CLIENTS") ? std::atoi(std::getenv("KELDO_BENCH_CLIENTS")) : 4;
// Frames each client copies: five seconds of the stream.
constexpr int frames_per_client = 150;

fs::path self_folder()
{
    return fs::canonical("/proc/self/exe").parent_path();
}

bool wait_for_port(int port, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end)
    {
        if (keldo::test::loopback_port_open(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

int count_frames(const fs::path& file)
{
    std::ifstream in(file);
    int frames = 0;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            ++frames;
    return frames;
}

struct Measure
{
    double cpu = 0;
    double wall = 0;
    int frames = 0;
};

// Four clients copying frames_per_client frames of the stream each; the
// server's CPU over that time. A first client that only probes the stream
// comes before, so that the setting up of each side's process (the service's
// start-up work delays its first media by many seconds) is not measured.
Measure serve_clients(pid_t server, int port, const fs::path& folder)
{
    const std::string uri = "rtsp://127.0.0.1:" + std::to_string(port) + "/0";
    if (std::system(("timeout 60 ffprobe -v quiet -rtsp_transport tcp " + uri).c_str()) != 0)
        std::fprintf(stderr, "the first probe of %s failed\n", uri.c_str());
    const double cpu_before = keldo::bench::process_usage(server).cpu;
    const auto start = Clock::now();
    std::vector<std::unique_ptr<Service_process>> receivers;
    std::vector<fs::path> outputs;
    for (int i = 0; i < clients; ++i)
    {
        outputs.push_back(folder / ("client" + std::to_string(i) + ".crc"));
        receivers.push_back(std::make_unique<Service_process>(
            "/usr/bin/ffmpeg",
            std::vector<std::string>{"-v", "error", "-rtsp_transport", "tcp", "-i", uri, "-frames:v",
                                     std::to_string(frames_per_client), "-c", "copy", "-f", "framecrc", "-y",
                                     outputs.back().string()},
            folder));
    }
    Measure measure;
    std::string clients_text;
    for (std::size_t i = 0; i < receivers.size(); ++i)
    {
        receivers[i]->wait_for_exit(std::chrono::seconds(60));
        const int frames = count_frames(outputs[i]);
        measure.frames += frames;
        clients_text += " " + std::to_string(frames) + " frames by " +
                        std::to_string(std::chrono::duration<double>(Clock::now() - start).count()) + " s;";
    }
    measure.wall = std::chrono::duration<double>(Clock::now() - start).count();
    measure.cpu = keldo::bench::process_usage(server).cpu - cpu_before;
    std::fprintf(stderr, "clients:%s\n", clients_text.c_str());
    return measure;
}

// With paced, identity sync=true between h264parse and the application sink.
std::string keldo_pipeline(const fs::path& file, int port, bool paced)
{
    using keldo::test::gst_appsink_type;
    using keldo::test::gst_context_type;
    using keldo::test::gst_sinkpad_type;
    using keldo::test::gst_srcpad_type;
    const auto pads = [](int source_pad, const std::string& source_path, int sink_pad,
                         const std::string& sink_path, const std::string& caps)
    {
        return gst_pad(source_pad, "out" + std::to_string(source_pad), gst_srcpad_type, source_path + "/src",
                       "gst_always_pads", "src", property("add_queue_id", "0") + caps) +
               gst_pad(sink_pad, "in" + std::to_string(sink_pad), gst_sinkpad_type, sink_path + "/sink",
                       "gst_always_pads", "sink");
    };
    const std::string h264 = property("Capability", "video/x-h264") +
                             property("stream-format", "byte-stream") + property("alignment", "au");
    std::string chain =
        component(1, "ctx", gst_context_type) +
        gst_element(2, "file", "coreelements/filesrc", property("location", file.string())) +
        pads(3, "coreelements/filesrc", 4, "videoparsersbad/h264parse", "") +
        gst_element(5, "parse", "videoparsersbad/h264parse") + connection(1, "src", 2, "sink") +
        connection(2, "src", 3, "sink") + connection(3, "src", 4, "sink") + connection(4, "src", 5, "sink");
    if (paced)
        chain += pads(6, "videoparsersbad/h264parse", 7, "coreelements/identity", h264) +
                 gst_element(8, "pace", "coreelements/identity", property("sync", "True")) +
                 pads(9, "coreelements/identity", 10, "app/appsink", h264) + connection(5, "src", 6, "sink") +
                 connection(6, "src", 7, "sink") + connection(7, "src", 8, "sink") +
                 connection(8, "src", 9, "sink") + connection(9, "src", 10, "sink");
    else
        chain += pads(9, "videoparsersbad/h264parse", 10, "app/appsink", h264) + connection(5, "src", 9, "sink") +
                 connection(9, "src", 10, "sink");
    return keldo::test::v2_pipeline(
        chain + discovered(11, "frames", gst_appsink_type, "") +
        component(20, "rtsp", "keldo::cmp::plg::rtsp::streamer::Rtsp_streamer",
                  property("host_override", "127.0.0.1") + property("port", std::to_string(port)) +
                      property("username", "")) +
        connection(10, "src", 11, "sink") + connection(11, "src", 20, "input"));
}

Measure keldo_round(const fs::path& file, const fs::path& folder, bool paced)
{
    const int port = keldo::test::free_loopback_port();
    const fs::path pipeline = folder / "rtsp.kdp";
    keldo::test::write_pipeline_file(pipeline, keldo_pipeline(file, port, paced));
    keldo::test::Controlled_service controlled(folder);
    const auto service =
        controlled.start({"--v2-cmp-search-path", keldo::test::built_program("keldo_plugins").string(),
                          "--v2-pipeline", pipeline.string(), "--v2-start-pipeline"},
                         "Warning");
    if (!wait_for_port(port, std::chrono::seconds(30)))
    {
        std::fprintf(stderr, "the service's RTSP server did not start:\n%s\n", service->output().c_str());
        return {};
    }
    const auto measure = serve_clients(service->pid(), port, folder);
    service->send(SIGTERM);
    service->wait_for_exit(std::chrono::seconds(30));
    return measure;
}

Measure reference_round(const fs::path& file, const fs::path& folder)
{
    const int port = keldo::test::free_loopback_port();
    const fs::path script = fs::path(KELDO_BENCH_SOURCE_DIR).parent_path() / "tests" / "support" / "rtsp" / "reference_server.py";
    Service_process server("/usr/bin/python3", {script.string(), std::to_string(port), file.string()},
                           folder);
    if (!wait_for_port(port, std::chrono::seconds(30)))
    {
        std::fprintf(stderr, "the reference server did not start:\n%s\n", server.output().c_str());
        return {};
    }
    const auto measure = serve_clients(server.pid(), port, folder);
    server.send(SIGTERM);
    server.wait_for_exit(std::chrono::seconds(10));
    return measure;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main()
{
    // The service program and its plugins beside this benchmark's build folder.
    ::setenv("KELDO_TEST_BIN", (self_folder().parent_path() / "bin").c_str(), 0);
    keldo::test::Temporary_folder folder;
    const fs::path file = folder.path() / "1080p30.h264";
    const std::string make =
        "gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=" + std::to_string(20 * 30) +
        " ! video/x-raw,format=I420,width=1920,height=1080,framerate=30/1 ! x264enc "
        "speed-preset=ultrafast tune=zerolatency key-int-max=30 ! "
        "video/x-h264,stream-format=byte-stream ! filesink location=" +
        file.string();
    if (std::system(make.c_str()) != 0)
    {
        std::fprintf(stderr, "could not make the H.264 file\n");
        return 1;
    }
    std::printf("%-10s %-8s %6s %10s %9s %8s %14s\n", "side", "case", "round", "CPU s", "wall s", "frames",
                "CPU us/frame");
    std::fflush(stdout);
    const auto report = [](const char* side, const char* name, int round, const Measure& m,
                           std::vector<double>& per_frame)
    {
        const double us = m.frames > 0 ? m.cpu * 1e6 / m.frames : 0;
        per_frame.push_back(us);
        std::printf("%-10s %-8s %6d %10.3f %9.2f %8d %14.1f\n", side, name, round, m.cpu, m.wall, m.frames, us);
        // Before the next child starts: a child's standard output, replaced
        // after the fork, would write what is still buffered here again.
        std::fflush(stdout);
    };
    struct Case
    {
        const char* name;
        bool paced;
        std::vector<double> keldo_per_frame;
        std::vector<double> reference_per_frame;
    };
    Case cases[] = {{"paced", true, {}, {}}, {"unpaced", false, {}, {}}};
    for (int round = 0; round < rounds; ++round)
    {
        for (auto& c : cases)
        {
            // Each side goes first in turn.
            if (round % 2 == 0)
            {
                report("keldo", c.name, round, keldo_round(file, folder.path(), c.paced), c.keldo_per_frame);
                report("reference", c.name, round, reference_round(file, folder.path()), c.reference_per_frame);
            }
            else
            {
                report("reference", c.name, round, reference_round(file, folder.path()), c.reference_per_frame);
                report("keldo", c.name, round, keldo_round(file, folder.path(), c.paced), c.keldo_per_frame);
            }
        }
    }
    for (const auto& c : cases)
    {
        const double keldo = median(c.keldo_per_frame);
        const double reference = median(c.reference_per_frame);
        std::printf("%s: median CPU per delivered frame: RTSP Streamer in the service %.1f us, GstRtspServer "
                    "%.1f us; ratio %.2f (target at most 1.3)\n",
                    c.name, keldo, reference, reference > 0 ? keldo / reference : 0.0);
    }
    return 0;
}
