// Cameras that hold their clients' bytes without end, each against the
// client that reads it, in the real service: a boundary of 30,000 dashes with
// a body that nearly meets it everywhere (plain and chunk coded), a header
// line that never ends (HTTP and RTSP), trailers without end after the last
// chunk, an RTSP camera's frames (full or empty) or requests of its own (with
// and without bodies) in its answer's stead or in place of the media. Each
// connection costs the service at most about a core-second, the
// client tries again at most once a second, and the camera is told in one
// throttled line.
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/pipeline_text.h"
#include "support/process_cpu.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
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
// when a connection closes under its request.
int connections_per_try(Client client)
{
    return client == Client::rtsp ? 2 : 1;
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
        const std::string settings =
            client == Client::http ? component(1, "camera", "keldo::cmp::plg::httpvid::Http_video_grabber",
                                               property("host_override", "127.0.0.1") +
                                                   property("port", port) + property("path", "video.mjpg"))
                                   : component(1, "camera", "keldo::cmp::plg::onvif::client::Rtsp_client",
                                               property("rtsp_uri", "rtsp://127.0.0.1:" + port + "/stream"));
        const fs::path pipeline = folder_.path() / "camera.kdp";
        EXPECT_TRUE(
            pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(settings)), pipeline));
        service_ = controlled_.start({"--v2-cmp-search-path", built_program("keldo_plugins").string(),
                                      "--v2-pipeline", pipeline.string(), "--v2-start-pipeline"});
    }
    const Service_process& process() const { return *service_; }
    std::string control() const { return controlled_.control(); }

  private:
    Temporary_folder folder_;
    Controlled_service controlled_;
    std::unique_ptr<Service_process> service_;
};

TEST(Hostile_cameras,
     cost_a_bounded_time_per_connection_are_asked_again_at_a_pace_and_told_in_a_throttled_line)
{
    const Hostile_camera cameras[] = {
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
    };
    // Side by side, each with a service of its own.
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

    for (std::size_t i = 0; i < std::size(cameras); ++i)
    {
        const auto& camera = cameras[i];
        SCOPED_TRACE(camera.name);
        const auto& service = services[i]->process();
        const double cpu = cpu_seconds(service.pid());
        const int connections = connections_after[i];
        const std::string output = service.output();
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
        // every ten seconds at most.
        const int lines = Camera::occurrences(output, camera.line);
        std::cout << camera.name << ": " << cpu << " CPU seconds for " << connections << " connection(s), "
                  << in_ten_seconds << " in the last ten seconds, " << lines << " line(s)\n";
        EXPECT_GE(lines, 1) << output;
        EXPECT_LE(lines, 2) << output;
        // The control socket answers meanwhile.
        Control_requests control(services[i]->control(), 5000);
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_TRUE(control.request(pb::controlmessages::v1::PING).has_response());
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    }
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
