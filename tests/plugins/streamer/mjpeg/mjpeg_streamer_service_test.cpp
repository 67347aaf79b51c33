// The service serves an ffmpeg camera again over HTTP: the HTTP Grabber's
// MJPEG frames go into the MJPEG Streamer, read by curl on loopback; SIGTERM
// while the client streams ends the service through its orderly shutdown.
// Clients that connect and send nothing cost the service neither its
// descriptors for good nor its control requests; clients that read slowly
// keep their streams beside one that never reads.
#include "mjpeg_consumer.h"

#include "keldo/net/descriptor_room.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/pipeline_text.h"
#include "support/peers/free_port.h"
#include "support/process_cpu.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/service/controlled_service_test.h"
#include "support/service/descriptor_limit.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Mjpeg_streamer_service : public Controlled_service_test
{
  protected:
    Mjpeg_streamer_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    // The HTTP camera at the camera port into the MJPEG Streamer at the
    // stream port ("/video", 25 frames a second), written as a pipeline file.
    static bool write_camera_pipeline(int camera_port, int stream_port, const fs::path& pipeline)
    {
        const std::string settings =
            component(1, "camera", "keldo::cmp::plg::httpvid::Http_video_grabber",
                      property("host_override", "127.0.0.1") + property("port", std::to_string(camera_port)) +
                          property("path", "video.mjpg")) +
            component(2, "streamer", "keldo::cmp::plg::streamer::Mjpeg_streamer",
                      property("host_override", "127.0.0.1") + property("port", std::to_string(stream_port)) +
                          property("path", "/video") + property("framerate", "25")) +
            connection(1, "output", 2, "vin");
        return pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(settings)), pipeline);
    }

    // The ffmpeg camera of that picture size and the service that started
    // the camera pipeline, once its stream serves pictures.
    struct Streaming
    {
        std::unique_ptr<Service_process> camera;
        std::unique_ptr<Service_process> service;
        int port = 0;
    };

    // ffmpeg as an MJPEG camera of that picture size at 25 frames a second
    // at the port ("/video.mjpg"), for one client.
    std::unique_ptr<Service_process> ffmpeg_camera(int port, const std::string& picture_size) const
    {
        return std::make_unique<Service_process>(
            "/usr/bin/ffmpeg",
            std::vector<std::string>{"-v", "error", "-re", "-f", "lavfi", "-i",
                                     "testsrc=size=" + picture_size + ":rate=25", "-f", "mpjpeg",
                                     "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-listen",
                                     "1", "http://127.0.0.1:" + std::to_string(port) + "/video.mjpg"},
            folder_.path());
    }
    Streaming start_streaming(const std::string& picture_size)
    {
        Streaming streaming;
        const int camera_port = free_loopback_port();
        streaming.port = free_loopback_port();
        const fs::path pipeline = folder_.path() / "mjpeg.kdp";
        EXPECT_TRUE(write_camera_pipeline(camera_port, streaming.port, pipeline));
        streaming.camera = ffmpeg_camera(camera_port, picture_size);
        streaming.service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string(),
                                   "--v2-pipeline", pipeline.string(), "--v2-start-pipeline"});
        const std::string url = "http://127.0.0.1:" + std::to_string(streaming.port) + "/video";
        const fs::path dump = folder_.path() / "stream.bin";
        EXPECT_TRUE(wait_until(
            [&]
            {
                std::system(("curl -s -i --http1.0 --max-time 2 -o '" + dump.string() + "' " + url).c_str());
                const auto got = read_file(dump);
                return got.rfind("HTTP/1.0 200 OK\r\n", 0) == 0 && got.find("\xff\xd8") != std::string::npos;
            },
            60s))
            << streaming.service->output();
        return streaming;
    }
};

TEST_F(Mjpeg_streamer_service, serves_the_camera_frames_and_ends_on_sigterm)
{
    const int camera_port = free_loopback_port();
    const int stream_port = free_loopback_port();
    const fs::path pipeline = folder_.path() / "mjpeg.kdp";
    ASSERT_TRUE(write_camera_pipeline(camera_port, stream_port, pipeline));

    auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
    EXPECT_TRUE(contains(client({"set_pipeline:1:" + pipeline.string()})[0], R"("errors": [])"))
        << service->output();
    EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
    EXPECT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])")) << service->output();
    Service_process camera("/usr/bin/ffmpeg",
                           {"-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f",
                            "mpjpeg", "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-listen",
                            "1", "http://127.0.0.1:" + std::to_string(camera_port) + "/video.mjpg"},
                           folder_.path());
    const std::string url = "http://127.0.0.1:" + std::to_string(stream_port) + "/video";
    const fs::path dump = folder_.path() / "stream.bin";
    // The first request may come before a frame is stored (404); once the
    // grabber delivers, the stream header comes back.
    const std::string header = "HTTP/1.0 200 OK\r\nCache-Control: ";
    EXPECT_TRUE(wait_until(
        [&]
        {
            std::system(("curl -s -i --http1.0 --max-time 2 -o '" + dump.string() + "' " + url).c_str());
            const auto got = read_file(dump);
            return got.rfind(header, 0) == 0 && got.find("\xff\xd8") != std::string::npos;
        },
        60s))
        << service->output();
    const auto got = read_file(dump);
    EXPECT_NE(got.find("Content-Type: multipart/x-mixed-replace;boundary=--KeldoMJpegServer\r\n"), std::string::npos);
    EXPECT_NE(got.find("--KeldoMJpegServer\r\nHTTP/1.0 200 OK\r\nContent-Length: "), std::string::npos);

    // Other paths: 404.
    const fs::path other = folder_.path() / "other.bin";
    std::system(("curl -s -i --http1.0 --max-time 1 -o '" + other.string() + "' http://127.0.0.1:" +
                 std::to_string(stream_port) + "/video?x=1")
                    .c_str());
    EXPECT_EQ(read_file(other).rfind("HTTP/1.0 404 Not Found\r\n", 0), 0U);

    // Stop, then start: nothing answers while stopped, and the same port
    // serves the stream header again after the start.
    const fs::path again = folder_.path() / "again.bin";
    const auto fetch = [&]
    {
        std::filesystem::remove(again);
        std::system(("curl -s -i --http1.0 --max-time 2 -o '" + again.string() + "' " + url).c_str());
        return fs::exists(again) ? read_file(again) : std::string();
    };
    EXPECT_TRUE(contains(client({"request:53:3"})[0], R"("errors": [])")) << service->output();
    EXPECT_TRUE(wait_until([&] { return fetch().empty(); }, 20s)) << service->output();
    EXPECT_TRUE(contains(client({"request:50:4"})[0], R"("errors": [])")) << service->output();
    EXPECT_TRUE(wait_until([&] { return fetch().rfind(header, 0) == 0; }, 20s)) << service->output();

    // SIGTERM while a client streams: the service ends with 0.
    Service_process streaming_client("/usr/bin/curl", {"-s", "--http1.0", "-o", "/dev/null", url}, folder_.path());
    std::this_thread::sleep_for(500ms);
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

// More clients that send nothing than the service has descriptors: it
// pauses accepting at the descriptor reserve instead of spinning, closing
// those it accepted below it (one Warning), answers PING at once,
// and closes each silent client once its request time-out has passed.
// The npm mjpeg-consumer, an independent multipart reader, takes whole JPEGs
// (start and end markers, decodable to the camera's size) from the camera
// itself and as well through the HTTP Grabber and the MJPEG Streamer: the
// line break before a camera's boundary is no part of its picture.
TEST_F(Mjpeg_streamer_service, mjpeg_consumer_receives_the_cameras_whole_jpegs_through_grabber_and_streamer)
{
    // The camera serves one client: the row of the camera itself has one of its own.
    const int own_port = free_loopback_port();
    const auto own_camera = ffmpeg_camera(own_port, "320x240");
    const auto streaming = start_streaming("320x240");
    ASSERT_FALSE(HasFailure());
    const struct
    {
        const char* name;
        std::string url;
    } rows[] = {
        {"the camera itself", "http://127.0.0.1:" + std::to_string(own_port) + "/video.mjpg"},
        {"through the HTTP Grabber and the MJPEG Streamer",
         "http://127.0.0.1:" + std::to_string(streaming.port) + "/video"},
    };
    int row_number = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto folder = folder_.path() / ("consumer" + std::to_string(++row_number));
        fs::create_directories(folder);
        const auto frames = mjpeg::mjpeg_consumer_frames(row.url, folder, 20);
        EXPECT_EQ(frames.size(), 20U);
        std::size_t whole = 0;
        for (const auto& frame : frames)
            whole += mjpeg::whole_jpeg(frame, {320, 240}, folder / "scratch.jpg") ? 1 : 0;
        EXPECT_EQ(whole, frames.size()) << "whole JPEGs";
    }
}

TEST(Mjpeg_streamer_silent_clients, cost_no_spin_and_no_control_request_and_are_closed_after_the_time_out)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own while the service has none left";
#endif
    Temporary_folder folder;
    const int stream_port = free_loopback_port();
    const fs::path pipeline = folder.path() / "mjpeg.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(v2_pipeline(component(2, "streamer", "keldo::cmp::plg::streamer::Mjpeg_streamer",
                                             property("host_override", "127.0.0.1") +
                                                 property("port", std::to_string(stream_port)) +
                                                 property("path", "/video")))),
        pipeline));
    Controlled_service controlled(folder.path());
    const auto service = controlled.start({"--v2-cmp-search-path", built_program("keldo_plugins").string(),
                                           "--v2-pipeline", pipeline.string(), "--v2-start-pipeline"});
    ASSERT_TRUE(wait_until([&] { return loopback_port_open(stream_port); }, 30s)) << service->output();
    Control_requests control(controlled.control(), 5000);
    ASSERT_TRUE(control.request(pb::controlmessages::v1::PING).has_response());

    // Forty descriptors to spare beyond the reserve, and a hundred silent
    // clients: the server takes clients up to the reserve, then pauses.
    const std::size_t limit = open_descriptors(service->pid()) + 40 + keldo::net::descriptor_reserve;
    ASSERT_TRUE(limit_descriptors(service->pid(), limit));
    const auto connected_at = std::chrono::steady_clock::now();
    Loopback_clients silent(stream_port, 100);
    std::this_thread::sleep_for(1s);
    ASSERT_GE(open_descriptors(service->pid()), limit - keldo::net::descriptor_reserve - 1)
        << service->output();
    EXPECT_LE(open_descriptors(service->pid()), limit - keldo::net::descriptor_reserve + 1);

    const double cpu_before = cpu_seconds(service->pid());
    std::this_thread::sleep_for(3s);
    EXPECT_LT(cpu_seconds(service->pid()) - cpu_before, 0.3) << "CPU seconds in 3 s";
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(control.request(pb::controlmessages::v1::PING).has_response());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    // The clients closed below the reserve are told, in one line for these
    // seconds.
    EXPECT_EQ(refusal_warnings(service->output()), 1) << service->output();

    // The first client was accepted at once; it is closed after the
    // time-out, some seconds, and not before.
    pollfd readable{silent.front().native_handle(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 30000), 1) << "still open after 30 s";
    std::array<char, 64> buffer{};
    boost::system::error_code ec;
    silent.front().read_some(boost::asio::buffer(buffer), ec);
    const auto closed_after = std::chrono::steady_clock::now() - connected_at;
    EXPECT_EQ(ec, boost::asio::error::eof) << ec.message();
    EXPECT_GE(closed_after, 5s);
    EXPECT_LE(closed_after, 30s);
}

// Stream clients that send a whole request and never read: at 256 open files
// and 306 such clients (those beyond the descriptor reserve closed at once),
// each is closed once a part's write has made no
// progress for the write time-out, those that waited in the backlog after
// them too; the service's descriptors come back near idle and PING is
// answered within 1 s.
TEST_F(Mjpeg_streamer_service, clients_that_never_read_give_their_descriptors_back_after_the_write_time_out)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own while the service has none left";
#endif
    const auto streaming = start_streaming("320x240");
    ASSERT_FALSE(HasFailure());
    const int stream_port = streaming.port;
    const auto& service = streaming.service;
    Control_requests control(this->control(), 5000);
    ASSERT_TRUE(control.request(pb::controlmessages::v1::PING).has_response());
    const std::size_t idle = open_descriptors(service->pid());
    ASSERT_LT(idle, 200u);
    ASSERT_TRUE(limit_descriptors(service->pid(), 256));

    Loopback_clients stalled(stream_port, 306, "GET /video HTTP/1.0\r\n\r\n", 4096);
    std::this_thread::sleep_for(2s);
    // Up to the descriptor reserve.
    ASSERT_GE(open_descriptors(service->pid()), 250u - keldo::net::descriptor_reserve) << service->output();
    // Two rounds of the write time-out: those accepted at once, then those
    // that waited in the backlog; each round's writes go on while the
    // kernel's send buffers (up to some MB each) still take the stream.
    EXPECT_TRUE(wait_until([&] { return open_descriptors(service->pid()) <= idle + 5; }, 90s))
        << open_descriptors(service->pid()) << " descriptors open, " << idle << " when idle";
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(control.request(pb::controlmessages::v1::PING).has_response());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
}

// Whether the service still serves the connection from that client port:
// its socket of the connection (in /proc/net/tcp, as ss reads it) is
// established. Closed, it is gone or still sends what it held.
bool served(int service_port, int client_port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    const auto port_of = [](const std::string& address)
    { return std::stoi(address.substr(address.find(':') + 1), nullptr, 16); };
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (port_of(local) == service_port && port_of(remote) == client_port)
            return state == "01";
    }
    return false;
}

// A stream client with the system's default buffers that takes `rate` bytes
// a second on a thread of its own (none at all for 0).
class Paced_reader
{
  public:
    Paced_reader(int port, std::size_t rate) : socket_(io_), rate_(rate)
    {
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        boost::asio::write(socket_, boost::asio::buffer(std::string("GET /video HTTP/1.0\r\n\r\n")));
        if (rate_ > 0)
            thread_ = std::thread([this] { read(); });
    }
    ~Paced_reader()
    {
        stop_ = true;
        boost::system::error_code ignored;
        socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        if (thread_.joinable())
            thread_.join();
    }

    int port() const { return socket_.local_endpoint().port(); }
    std::size_t received() const { return received_; }

  private:
    void read()
    {
        // A slice every 50 ms.
        constexpr auto slice = std::chrono::milliseconds(50);
        std::vector<char> buffer(rate_ / 20);
        auto next = std::chrono::steady_clock::now();
        boost::system::error_code ec;
        while (!stop_ && !ec)
        {
            next += slice;
            std::this_thread::sleep_until(next);
            std::size_t taken = 0;
            while (!ec && taken < buffer.size())
                taken +=
                    socket_.read_some(boost::asio::buffer(buffer.data() + taken, buffer.size() - taken), ec);
            received_ += taken;
        }
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    const std::size_t rate_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> received_{0};
    std::thread thread_;
};

// Readers of a 0.5-1 Mbit/s link, with the system's default buffers, keep
// their streams for 90 s and get fewer parts; beside them a client that
// takes nothing is closed once its send queue has not shrunk for the write
// time-out.
TEST_F(Mjpeg_streamer_service, slow_readers_keep_their_streams_and_a_client_that_never_reads_is_closed)
{
    // Parts of some 30 KB at 25 a second: far more than the slow readers take.
    const auto streaming = start_streaming("640x480");
    ASSERT_FALSE(HasFailure());
    const int stream_port = streaming.port;

    const std::size_t rates[] = {64 * 1024, 96 * 1024, 128 * 1024};
    std::vector<std::unique_ptr<Paced_reader>> readers;
    for (const auto rate : rates)
        readers.push_back(std::make_unique<Paced_reader>(stream_port, rate));
    const Paced_reader never_reads(stream_port, 0);
    const auto started = std::chrono::steady_clock::now();
    const auto watched = 90s;
    // Each second: a reader whose stream the service closed is noted then.
    std::vector<std::optional<std::chrono::seconds>> closed(readers.size());
    std::optional<std::chrono::seconds> never_closed;
    for (auto at = started + 1s; at <= started + watched; at += 1s)
    {
        std::this_thread::sleep_until(at);
        const auto after = std::chrono::duration_cast<std::chrono::seconds>(at - started);
        for (std::size_t i = 0; i < readers.size(); ++i)
            if (!closed[i] && !served(stream_port, readers[i]->port()))
                closed[i] = after;
        if (!never_closed && !served(stream_port, never_reads.port()))
            never_closed = after;
    }

    for (std::size_t i = 0; i < readers.size(); ++i)
    {
        SCOPED_TRACE(std::to_string(rates[i] / 1024) + " kB/s");
        EXPECT_FALSE(closed[i]) << "closed after " << closed[i].value_or(0s).count() << " s";
        // The stream went on at the reader's pace.
        EXPECT_GE(readers[i]->received(), rates[i] * 80);
    }
    // The write time-out after what the buffers on both sides took.
    ASSERT_TRUE(never_closed) << "the client that never reads is still served after 90 s";
    EXPECT_LE(*never_closed, 40s);
}

} // namespace
} // namespace keldo::test
