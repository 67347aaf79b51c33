// Cameras that hold their clients' bytes without end, each against the
// client that reads it, in the real service: a boundary of 30,000 dashes with
// a body that nearly meets it everywhere (plain and chunk coded), a header
// line that never ends (HTTP and RTSP), trailers without end after the last
// chunk, an RTSP camera's frames (full or empty) or requests of its own (with
// and without bodies) in its answer's stead or in place of the media, read by
// the RTSP Client and by the GST over SRT Streamer's cameras. Each
// connection costs the service at most about a core-second, the
// client tries again at most once a second, and the camera is told in one
// throttled line.
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/pipeline_text.h"
#include "support/environment_variable.h"
#include "support/peers/free_udp_port.h"
#include "support/process_cpu.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The CPU seconds a hostile camera may cost per connection, the service's
// start-up counted in; the sanitizers' instrumentation makes every step
// several times dearer.
#if defined(__SANITIZE_ADDRESS__)
constexpr double cpu_seconds_per_connection = 3.0;
#else
constexpr double cpu_seconds_per_connection = 1.0;
#endif

enum class Client
{
    http,
    rtsp,
    // The GST over SRT Streamer's front and rear cameras (its PTZ camera
    // well-behaved, so that the streamer builds its pipeline).
    gst_over_srt,
};

struct Hostile_camera
{
    const char* name;
    Client client;
    std::vector<std::string> mode;
    // What the service logs of it.
    const char* line;
    // Whether the client asks again (a camera whose headers cannot be read
    // is given up at once).
    bool asked_again;
};

// The connections of one try: the RTSP library connects again at once, once,
// when a connection closes under its request; the streamer's two cameras
// read the one camera.
int connections_per_try(Client client)
{
    switch (client)
    {
    case Client::http:
        return 1;
    case Client::rtsp:
        return 2;
    case Client::gst_over_srt:
        return 4;
    }
    return 1;
}

// The readers of the camera that its lines name (none: the client's one).
std::vector<const char*> readers(Client client)
{
    if (client == Client::gst_over_srt)
        return {"GST over SRT front camera", "GST over SRT back camera"};
    return {""};
}

// The camera script in its mode, in a folder of its own.
class Camera
{
  public:
    explicit Camera(const std::vector<std::string>& mode)
    {
        std::vector<std::string> arguments{KELDO_TEST_CAMERA_SERVER, "0"};
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        process_ = std::make_unique<Service_process>("/usr/bin/python3", arguments, folder_.path());
        EXPECT_TRUE(process_->wait_for_output("\n")) << process_->output();
        port_ = std::stoi(process_->output().substr(5));
    }
    int port() const { return port_; }
    int connections() const { return occurrences(process_->output(), "connection "); }
    const Service_process& process() const { return *process_; }

    static int occurrences(const std::string& text, const std::string& part)
    {
        int count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

  private:
    Temporary_folder folder_;
    std::unique_ptr<Service_process> process_;
    int port_ = 0;
};

// The service running a pipeline of the one client that reads the camera.
class Reading_service
{
  public:
    Reading_service(Client client, int camera_port) : controlled_(folder_.path())
    {
        const std::string port = std::to_string(camera_port);
        const std::string camera_uri = "rtsp://127.0.0.1:" + port + "/stream";
        std::string settings;
        std::optional<Environment_variable> plugin_path;
        std::optional<Environment_variable> registry;
        switch (client)
        {
        case Client::http:
            settings = component(1, "camera", "keldo::cmp::plg::httpvid::Http_video_grabber",
                                 property("host_override", "127.0.0.1") + property("port", port) +
                                     property("path", "video.mjpg"));
            break;
        case Client::rtsp:
            settings = component(1, "camera", "keldo::cmp::plg::onvif::client::Rtsp_client",
                                 property("rtsp_uri", camera_uri));
            break;
        case Client::gst_over_srt:
            ptz_ = std::make_unique<Camera>(std::vector<std::string>{"rtsp_framerate", "10"});
            settings = component(
                1, "camera", "keldo::cmp::plg::rtsp::streamer::Gst_over_srt_streamer",
                property("port", std::to_string(free_loopback_udp_port())) +
                    property("camera front uri", camera_uri) + property("camera back uri", camera_uri) +
                    property("camera ptz uri", "rtsp://127.0.0.1:" + std::to_string(ptz_->port()) + "/ptz"));
            // The board's elements are stand-ins, on the service's plugin
            // path alone, with a registry of its own.
            plugin_path.emplace("GST_PLUGIN_PATH", std::string(KELDO_TEST_BOARD_PLUGIN_DIR));
            registry.emplace("GST_REGISTRY", (folder_.path() / "gst_registry.bin").string());
            break;
        }
        const fs::path pipeline = folder_.path() / "camera.kdp";
        EXPECT_TRUE(
            pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(settings)), pipeline));
        started_ = std::chrono::steady_clock::now();
        service_ = controlled_.start({"--v2-cmp-search-path", built_program("keldo_plugins").string(),
                                      "--v2-pipeline", pipeline.string(), "--v2-start-pipeline"});
    }
    const Service_process& process() const { return *service_; }
    // When the service was asked to start: it cannot have logged before.
    std::chrono::steady_clock::time_point started() const { return started_; }
    std::string control() const { return controlled_.control(); }

  private:
    Temporary_folder folder_;
    Controlled_service controlled_;
    std::unique_ptr<Camera> ptz_;
    std::unique_ptr<Service_process> service_;
    std::chrono::steady_clock::time_point started_;
};

// Runs the cameras side by side, each against a service of its own, and
// checks what each cost, how often it was asked again and what was logged.
void expect_bounded_costs(const std::vector<Hostile_camera>& cameras)
{
    std::vector<std::unique_ptr<Camera>> peers;
    std::vector<std::unique_ptr<Reading_service>> services;
    for (const auto& camera : cameras)
    {
        peers.push_back(std::make_unique<Camera>(camera.mode));
        services.push_back(std::make_unique<Reading_service>(camera.client, peers.back()->port()));
    }
    // What each had cost when all were up, and ten seconds later.
    std::this_thread::sleep_for(1s);
    std::vector<int> connections_before;
    for (const auto& peer : peers)
        connections_before.push_back(peer->connections());
    std::this_thread::sleep_for(10s);
    // Every count at the end of the same ten seconds: the checks below take
    // time of their own (a control request each), in which the later rows'
    // cameras are asked again.
    std::vector<int> connections_after;
    for (const auto& peer : peers)
        connections_after.push_back(peer->connections());
    // And what each service had logged by then. The services start one
    // after another, the first of them seconds before the last (more under
    // the sanitizers), so each may have told its camera once more for every
    // ten seconds it has run.
    const auto logs_read = std::chrono::steady_clock::now();
    std::vector<std::string> outputs;
    for (const auto& service : services)
        outputs.push_back(service->process().output());

    for (std::size_t i = 0; i < cameras.size(); ++i)
    {
        const auto& camera = cameras[i];
        SCOPED_TRACE(camera.name);
        const auto& service = services[i]->process();
        const double cpu = cpu_seconds(service.pid());
        const int connections = connections_after[i];
        const std::string& output = outputs[i];
        const auto running = logs_read - services[i]->started();
        const int most_lines = 1 + static_cast<int>(running / 10s);
        ASSERT_GE(connections, 1) << output;
        EXPECT_LE(cpu / connections, cpu_seconds_per_connection)
            << cpu << " CPU seconds for " << connections << " connection(s)";
        // At most one try a second; once given up, none after the first.
        const int in_ten_seconds = connections - connections_before[i];
        if (camera.asked_again)
        {
            EXPECT_GE(in_ten_seconds, 1);
            EXPECT_LE(in_ten_seconds, 11 * connections_per_try(camera.client));
        }
        else
            EXPECT_EQ(connections, 1);
        // The first time at once; the throttle tells the rest in a line
        // every ten seconds at most, for each reader of the camera.
        std::cout << camera.name << ": " << cpu << " CPU seconds for " << connections << " connection(s), "
                  << in_ten_seconds << " in the last ten seconds";
        for (const std::string reader : readers(camera.client))
        {
            const int lines =
                Camera::occurrences(output, reader.empty() ? camera.line : reader + ": " + camera.line);
            std::cout << ", " << lines << " line(s)" << (reader.empty() ? "" : " of the " + reader);
            EXPECT_GE(lines, 1) << reader << output;
            EXPECT_LE(lines, most_lines) << reader << output;
        }
        std::cout << "\n";
        // The control socket answers meanwhile.
        Control_requests control(services[i]->control(), 5000);
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_TRUE(control.request(pb::controlmessages::v1::PING).has_response());
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    }
}

TEST(Hostile_cameras,
     cost_a_bounded_time_per_connection_are_asked_again_at_a_pace_and_told_in_a_throttled_line)
{
    expect_bounded_costs({
        {"a boundary of 30,000 dashes",
         Client::http,
         {"long_boundary", "plain"},
         "camera: could not parse HTTP headers",
         false},
        {"a boundary of 30,000 dashes, chunk coded",
         Client::http,
         {"long_boundary", "chunked"},
         "camera: could not parse HTTP headers",
         false},
        {"a header line without end",
         Client::http,
         {"endless_header_line"},
         "camera: response headers exceed 65536 bytes",
         true},
        {"trailers without end",
         Client::http,
         {"endless_trailers"},
         "camera: part headers exceed 65536 bytes",
         true},
        {"a trailer line without end",
         Client::http,
         {"endless_trailer_line"},
         "camera: part headers exceed 65536 bytes",
         true},
        {"an RTSP answer's header line without end",
         Client::rtsp,
         {"rtsp_endless_header_line"},
         "the camera's answer head exceeds 65536 bytes",
         true},
        {"interleaved frames in an RTSP answer's stead",
         Client::rtsp,
         {"rtsp_frames_for_answer"},
         "the camera's messages other than the answers awaited exceed 4194304 bytes",
         true},
        {"empty interleaved frames in an RTSP answer's stead",
         Client::rtsp,
         {"rtsp_frames_for_answer", "0"},
         "the camera's messages other than the answers awaited exceed 1024 messages",
         true},
        // The camera's own requests: heads the library reads a byte at a
        // time and answers one by one.
        {"requests in DESCRIBE's answer's stead",
         Client::rtsp,
         {"rtsp_requests_for_answer", "DESCRIBE", "0"},
         "the camera's messages other than the answers awaited exceed 65536 bytes of heads",
         true},
        {"requests with bodies in DESCRIBE's answer's stead",
         Client::rtsp,
         {"rtsp_requests_for_answer", "DESCRIBE", "65536"},
         "the camera's messages other than the answers awaited exceed 4194304 bytes",
         true},
        {"requests in SETUP's answer's stead",
         Client::rtsp,
         {"rtsp_requests_for_answer", "SETUP", "0"},
         "the camera's messages other than the answers awaited exceed 65536 bytes of heads",
         true},
        {"requests with bodies in SETUP's answer's stead",
         Client::rtsp,
         {"rtsp_requests_for_answer", "SETUP", "65536"},
         "the camera's messages other than the answers awaited exceed 4194304 bytes",
         true},
        {"requests after PLAY's answer in place of the media",
         Client::rtsp,
         {"rtsp_requests_for_answer", "PLAY", "0"},
         "the camera's messages other than the answers awaited exceed 65536 bytes of heads",
         true},
        {"requests with bodies after PLAY's answer in place of the media",
         Client::rtsp,
         {"rtsp_requests_for_answer", "PLAY", "65536"},
         "the camera's messages other than the answers awaited exceed 4194304 bytes",
         true},
    });
}

// The GST over SRT Streamer's front and rear cameras, read by the same
// library as the RTSP Client's.
TEST(Hostile_cameras, cost_the_gst_over_srt_streamer_a_bounded_time_per_connection_paced_and_told_in_a_line)
{
    expect_bounded_costs({
        {"an answer's header line without end",
         Client::gst_over_srt,
         {"rtsp_endless_header_line"},
         "the camera's answer head exceeds 65536 bytes",
         true},
        {"empty interleaved frames in an answer's stead",
         Client::gst_over_srt,
         {"rtsp_frames_for_answer", "0"},
         "the camera's messages other than the answers awaited exceed 1024 messages",
         true},
        {"requests in DESCRIBE's answer's stead",
         Client::gst_over_srt,
         {"rtsp_requests_for_answer", "DESCRIBE", "0"},
         "the camera's messages other than the answers awaited exceed 65536 bytes of heads",
         true},
        {"requests in SETUP's answer's stead",
         Client::gst_over_srt,
         {"rtsp_requests_for_answer", "SETUP", "0"},
         "the camera's messages other than the answers awaited exceed 65536 bytes of heads",
         true},
        {"requests after PLAY's answer in place of the media",
         Client::gst_over_srt,
         {"rtsp_requests_for_answer", "PLAY", "0"},
         "the camera's messages other than the answers awaited exceed 65536 bytes of heads",
         true},
        {"requests with bodies after PLAY's answer in place of the media",
         Client::gst_over_srt,
         {"rtsp_requests_for_answer", "PLAY", "65536"},
         "the camera's messages other than the answers awaited exceed 4194304 bytes",
         true},
    });
}

// Cameras whose messages are unusual but whole: the client reads each as the
// camera wrote it and plays the stream.
TEST(Hostile_cameras, that_write_whole_messages_are_played)
{
    const std::pair<const char*, const char*> cameras[] = {
        {"a description whose last line has no line break", "rtsp_unended_description"},
    };
    for (const auto& [name, mode] : cameras)
    {
        SCOPED_TRACE(name);
        Camera camera({mode});
        Reading_service service(Client::rtsp, camera.port());
        // The track the description names, in the camera's own words.
        const std::string camera_uri = "rtsp://127.0.0.1:" + std::to_string(camera.port()) + "/";
        EXPECT_TRUE(camera.process().wait_for_output("setup " + camera_uri + "track1\n", 20s) &&
                    camera.process().wait_for_output("play " + camera_uri + "stream\n", 20s))
            << camera.process().output() << service.process().output();
        EXPECT_EQ(Camera::occurrences(service.process().output(), "Parse error"), 0)
            << service.process().output();
    }
}

} // namespace
} // namespace keldo::test
