// What the service costs around a GStreamer video pipeline: the example
// camera pipeline's video path (videotestsrc 1280x720 I420 at 30/s, x264enc
// with the example's settings, the application sink, the SRT Streamer with
// one connected receiver, the File Writer recording) in the real service,
// beside gst-launch-1.0 running the same elements and settings
// (videotestsrc ! x264enc ! tee, one branch through h264parse and mpegtsmux
// into srtsink, the other into a filesink for the recording). Both are
// received by the same `ffmpeg -i srt://... -f null -`, whose progress gives
// the frames delivered. Each side is measured over the same length of time
// once its receiver has frames: its process CPU time (all threads), the
// frames delivered and its resident memory at the end.
//
// Targets: the service's CPU time at most 1.10 x gst-launch-1.0's, frames
// delivered equal (within 1 %), the service's resident memory at most
// 1.5 x gst-launch-1.0's.
//
//     keldo_bench_gst_camera_pipeline [seconds per side] [rounds]
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"

#include "../tests/support/peers/free_port.h"
#include "../tests/support/peers/free_udp_port.h"
#include "../tests/support/service/service_process.h"
#include "../tests/support/temporary_folder.h"
#include "cpu_cost.h"

#include <zmq.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
namespace v1 = keldo::pb::controlmessages::v1;
using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void end_child(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// The same receiver for either side; its progress file counts the frames.
class Receiver
{
  public:
    Receiver(const std::string& uri, fs::path progress) : progress_(std::move(progress))
    {
        pid_ = spawn({"ffmpeg", "-v", "error", "-nostats", "-progress", progress_.string(), "-stats_period",
                      "0.2", "-i", uri, "-f", "null", "-"});
    }
    ~Receiver() { end_child(pid_); }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // The frames received so far, as the last progress report gives them.
    long frames() const
    {
        std::ifstream file(progress_);
        long last = 0;
        for (std::string line; std::getline(file, line);)
            if (line.rfind("frame=", 0) == 0)
                last = std::atol(line.c_str() + 6);
        return last;
    }

    // Waits up to the limit for the first frames.
    bool wait_for_frames(std::chrono::seconds limit) const
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline)
        {
            if (frames() > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

  private:
    fs::path progress_;
    pid_t pid_ = -1;
};

struct Side_run
{
    keldo::bench::Sample sample;
    double resident = 0;
};

// Waits for frames at the receiver, lets it settle for a second, and
// measures the process over `seconds`; units are the frames delivered.
std::optional<Side_run> measure(pid_t pid, const Receiver& receiver, int seconds)
{
    if (!receiver.wait_for_frames(std::chrono::seconds(30)))
        return std::nullopt;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long first = receiver.frames();
    const auto before = keldo::bench::process_usage(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = keldo::bench::process_usage(pid);
    // The last progress report is at most 0.2 s old; wait for the next so
    // that both ends of the count are as fresh.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const long last = receiver.frames();
    Side_run run;
    run.sample = keldo::bench::between(before, after, static_cast<double>(last - first));
    run.resident = keldo::bench::resident_bytes(pid);
    return run;
}

std::optional<v1::MessageBase> request(zmq::socket_t& socket, v1::MessageType type, int id)
{
    v1::MessageBase message;
    message.mutable_request()->set_id(id);
    message.mutable_request()->set_type(type);
    socket.send(zmq::buffer(message.SerializeAsString()));
    zmq::message_t reply;
    if (!socket.recv(reply))
        return std::nullopt;
    v1::MessageBase answer;
    if (!answer.ParseFromArray(reply.data(), static_cast<int>(reply.size())))
        return std::nullopt;
    return answer;
}

// The example's video path alone, streaming on `port`, its recording
// location allowed the whole disk (the examples keep 1 % free).
bool write_video_path(const fs::path& example, const fs::path& copy, int port)
{
    const auto pipeline = keldo::pb::controlmessages::read_pipeline_file(example);
    if (!pipeline)
        return false;
    auto& settings = *pipeline->mutable_recordingsettings();
    const std::set<std::string> signal_types = {"keldo::cmp::msg::Clock_component",
                                                "keldo::cmp::msg::Signal_generator"};
    std::set<std::uint64_t> signal_ids;
    for (const auto& component : settings.pipelinecomponents())
        if (signal_types.count(component.componenttype()))
            signal_ids.insert(component.id());
    // The writer fed by the signal generator goes with it.
    for (const auto& connection : settings.pipelinecomponentconnections())
        if (signal_ids.count(connection.fromid()))
            signal_ids.insert(connection.toid());
    auto& components = *settings.mutable_pipelinecomponents();
    components.erase(std::remove_if(components.begin(), components.end(),
                                    [&](const auto& c) { return signal_ids.count(c.id()) > 0; }),
                     components.end());
    auto& connections = *settings.mutable_pipelinecomponentconnections();
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [&](const auto& c)
                                     { return signal_ids.count(c.fromid()) || signal_ids.count(c.toid()); }),
                      connections.end());
    bool port_set = false;
    for (auto& component : components)
        for (auto& property : *component.mutable_properties())
        {
            if (component.componenttype() == "keldo::cmp::plg::rtsp::streamer::Srt_streamer" &&
                property.key() == "port" && property.values_size() == 1)
            {
                property.mutable_values(0)->set_stringvalue(std::to_string(port));
                port_set = true;
            }
            if (component.componenttype() ==
                    "keldo::cmp::plg::diskio::recording_location::Recording_location" &&
                property.key() == "maximum_disk_usage_fraction" && property.values_size() == 1)
                property.mutable_values(0)->set_stringvalue("1");
        }
    return port_set && keldo::pb::controlmessages::write_pipeline_file(*pipeline, copy);
}

std::optional<Side_run> service_run(const fs::path& bin, const fs::path& folder, int seconds)
{
    fs::create_directories(folder / "recordings");
    const int srt_port = keldo::test::free_loopback_udp_port();
    if (!write_video_path(bin / "pipelines" / "camera.kdp", folder / "camera.kdp", srt_port))
    {
        std::fprintf(stderr, "could not write the camera pipeline's video path\n");
        return std::nullopt;
    }
    // The service's events publisher takes the control port plus one.
    int control_port = keldo::test::free_loopback_port();
    while (control_port == 65535)
        control_port = keldo::test::free_loopback_port();
    const std::string control = "tcp://127.0.0.1:" + std::to_string(control_port);
    keldo::test::Service_process service(
        bin / "keldo_system_service",
        {"--log-to-stdout", "Info", "--v2-ser-net-url", control, "--v2-discovery", "off", "--v2-cmp-search-path",
         (bin / "keldo_plugins").string(), "--v2-pipeline", (folder / "camera.kdp").string(),
         "--v2-start-pipeline"},
        folder, {{"APPDATA", (folder / "appdata").string()}});
    if (!service.wait_for_output("System_v2_layer: Running."))
    {
        std::fprintf(stderr, "the service did not start:\n%s\n", service.output().c_str());
        return std::nullopt;
    }
    zmq::context_t context;
    zmq::socket_t socket(context, ZMQ_REQ);
    socket.set(zmq::sockopt::linger, 0);
    socket.set(zmq::sockopt::rcvtimeo, 20000);
    socket.connect(control);
    int id = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    bool running = false;
    while (!running && Clock::now() < deadline)
    {
        const auto answer = request(socket, v1::GET_RUNNING_STATE, ++id);
        if (!answer)
            break;
        running = answer->response()
                      .GetExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse)
                      .state() == v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING;
        if (!running)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!running || !request(socket, v1::START_RECORDING, ++id))
    {
        std::fprintf(stderr, "the camera pipeline did not run or record:\n%s\n", service.output().c_str());
        return std::nullopt;
    }
    std::optional<Side_run> run;
    {
        // Ended before its sender, as on the other side.
        const Receiver receiver("srt://127.0.0.1:" + std::to_string(srt_port),
                                folder / "service_progress.txt");
        run = measure(service.pid(), receiver, seconds);
        if (!run)
            std::fprintf(stderr, "the service's stream gave no frames:\n%s\n", service.output().c_str());
    }
    service.send(SIGTERM);
    service.wait_for_exit(std::chrono::seconds(30));
    return run;
}

std::optional<Side_run> gst_launch_run(const fs::path& folder, int seconds)
{
    const int port = keldo::test::free_loopback_udp_port();
    const pid_t sender =
        spawn({"gst-launch-1.0",
               "-q",
               "videotestsrc",
               "is-live=true",
               "pattern=smpte",
               "horizontal-speed=4",
               "!",
               "video/x-raw,format=I420,width=1280,height=720,framerate=30/1",
               "!",
               "queue",
               "!",
               "x264enc",
               "speed-preset=ultrafast",
               "rc-lookahead=0",
               "sync-lookahead=0",
               "key-int-max=30",
               "bitrate=2048",
               "!",
               "video/x-h264,stream-format=byte-stream,alignment=au",
               "!",
               "tee",
               "name=t",
               "t.",
               "!",
               "queue",
               "!",
               "h264parse",
               "config-interval=-1",
               "!",
               "mpegtsmux",
               "alignment=7",
               "!",
               "srtsink",
               "uri=srt://127.0.0.1:" + std::to_string(port) + "?mode=listener",
               "latency=0",
               "wait-for-connection=false",
               "t.",
               "!",
               "queue",
               "!",
               "filesink",
               "location=" + (folder / "camera.h264").string()});
    if (sender <= 0)
    {
        std::fprintf(stderr, "gst-launch-1.0 did not start\n");
        return std::nullopt;
    }
    std::optional<Side_run> run;
    {
        const Receiver receiver("srt://127.0.0.1:" + std::to_string(port), folder / "gst_progress.txt");
        run = measure(sender, receiver, seconds);
        if (!run)
            std::fprintf(stderr, "gst-launch-1.0's stream gave no frames\n");
    }
    end_child(sender);
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const fs::path bin = fs::path(KELDO_BENCH_PLUGIN_DIR).parent_path();

    keldo::bench::Side service{"service, camera pipeline's video path", "frame", 1e3, "ms", {}};
    keldo::bench::Side launch{"gst-launch-1.0 with the same elements", "frame", 1e3, "ms", {}};
    std::vector<double> cpu_ratios;
    std::vector<double> frame_ratios;
    std::vector<double> memory_ratios;
    std::printf("%d rounds of %d s per side; resident memory at the end of each\n", rounds, seconds);
    // Flushed before the service's process is forked off this one.
    std::fflush(stdout);
    for (int round = 0; round < rounds; ++round)
    {
        const keldo::test::Temporary_folder folder;
        fs::create_directories(folder.path() / "s");
        fs::create_directories(folder.path() / "g");
        // The side that goes first changes every round.
        std::optional<Side_run> ours;
        std::optional<Side_run> theirs;
        for (int turn = 0; turn < 2; ++turn)
        {
            if ((round + turn) % 2 == 0)
                ours = service_run(bin, folder.path() / "s", seconds);
            else
                theirs = gst_launch_run(folder.path() / "g", seconds);
        }
        if (!ours || !theirs)
            return 1;
        service.rounds.push_back(ours->sample);
        launch.rounds.push_back(theirs->sample);
        cpu_ratios.push_back(ours->sample.cpu / theirs->sample.cpu);
        frame_ratios.push_back(ours->sample.units / theirs->sample.units);
        memory_ratios.push_back(ours->resident / theirs->resident);
        std::printf("round %d: CPU %.2f s / %.2f s, frames %.0f / %.0f, resident %.1f MB / %.1f MB\n", round + 1,
                    ours->sample.cpu, theirs->sample.cpu, ours->sample.units, theirs->sample.units,
                    ours->resident / 1e6, theirs->resident / 1e6);
        std::fflush(stdout);
    }
    keldo::bench::print_cpu_figure("camera pipeline, service / gst-launch-1.0", service, launch, 0);
    keldo::bench::print_target("CPU time, service / gst-launch-1.0", cpu_ratios, 1.10, true);
    keldo::bench::print_target("frames delivered, service / gst-launch-1.0 (at least)", frame_ratios, 0.99,
                               false);
    keldo::bench::print_target("frames delivered, service / gst-launch-1.0 (at most)", frame_ratios, 1.01, true);
    keldo::bench::print_target("resident memory, service / gst-launch-1.0", memory_ratios, 1.5, true);
    return 0;
}
