// The MJPEG client against independent peers on loopback: socat keeps the
// request bytes, ffmpeg serves a real MJPEG stream, and a small Python camera
// shows what a camera cannot be made to show (statuses, a part that never
// ends, silence); refused and unanswered connections come from sockets that
// the test holds itself. ffmpeg's server sends its stream chunk coded.
#include "http_grabber.h"
#include "mjpeg_method_handler.h"

#include "support/peers/free_port.h"
#include "support/peers/silent_server.h"
#include "support/peers/socat_peer.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <boost/asio/error.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace keldo::ptc::http
{
namespace
{

using namespace std::chrono_literals;
using keldo::test::wait_until;

// The Python camera in a mode; its port once it listens.
class Camera
{
  public:
    explicit Camera(std::vector<std::string> mode)
    {
        mode.insert(mode.begin(), {KELDO_TEST_CAMERA_SERVER, "0"});
        process_ = std::make_unique<test::Service_process>("/usr/bin/python3", mode, folder_.path());
        EXPECT_TRUE(process_->wait_for_output("\n")) << process_->output();
        port_ = std::stoi(process_->output().substr(5));
    }

    int port() const { return port_; }
    std::string url(const std::string& path = "/video.mjpg") const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    bool accepted(int connections) const
    {
        return process_->wait_for_output("connection " + std::to_string(connections) + "\n");
    }
    std::string output() const { return process_->output(); }

  private:
    test::Temporary_folder folder_;
    std::unique_ptr<test::Service_process> process_;
    int port_ = 0;
};

// A client named "cam" on a pool of its own, with what it emits recorded.
class Client
{
  public:
    explicit Client(const std::string& url, Http_grabber::Timing timing = fast_timing())
    {
        grabber_.set_url(url);
        grabber_.set_name("cam");
        grabber_.set_method_handler(std::make_shared<mjpeg::Mjpeg_method_handler>());
        grabber_.set_io_service_context(pool_);
        grabber_.set_timing(timing);
        grabber_.message_signal().connect(
            [this](const std::string& text)
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                messages_.push_back(text);
            });
        grabber_.body_signal().connect(
            [this](const char* data, std::size_t length)
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                bodies_.emplace_back(data, length);
            });
    }

    static Http_grabber::Timing fast_timing()
    {
        Http_grabber::Timing timing;
        timing.retry_unit = 10ms;
        timing.failure_pause = 10ms;
        timing.longest_failure_pause = 80ms;
        return timing;
    }

    Http_grabber& grabber() { return grabber_; }
    bool start()
    {
        if (!grabber_.resolve())
            return false;
        grabber_.start();
        return true;
    }

    std::vector<std::string> messages() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    std::vector<std::string> bodies() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return bodies_;
    }
    bool said(const std::string& text, std::chrono::milliseconds limit = 10s) const
    {
        return wait_until(
            [&]
            {
                const auto all = messages();
                return std::find(all.begin(), all.end(), text) != all.end();
            },
            limit);
    }
    bool received(std::size_t count) const
    {
        return wait_until([&] { return bodies().size() >= count; });
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    std::vector<std::string> bodies_;
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_ =
        ext::bst::asio::Io_service_context::make_fixed(1);
    Http_grabber grabber_;
};

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "|";
    return text;
}

TEST(Mjpeg_boundary, is_taken_from_the_content_type_in_any_letter_case)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Content-Type: multipart/x-mixed-replace; boundary=frame\r", "--frame"},
        {"content-type: multipart/x-mixed-replace;BOUNDARY=frame\r", "--frame"},
        {"CONTENT-TYPE: multipart/x-mixed-replace; boundary=\"--frame\"\r", "--frame"},
        {"Content-Type: multipart/x-mixed-replace; boundary=\"my frame\"\r", "--my"},
        {"Content-Type: multipart/x-mixed-replace;boundary=--myboundary", "--myboundary"},
        {"Content-Type: image/jpeg\r", ""},
        {"Content-Length: 10; boundary=frame\r", ""},
        {"Content-Type: multipart/x-mixed-replace; boundary=\r", ""},
    };
    for (const auto& [line, boundary] : cases)
        EXPECT_EQ(mjpeg::boundary_of_header_line(line), boundary) << line;
}

// RFC 2046 bounds a boundary at 70 characters: a response that names a
// longer one, in any of its header lines, is refused as headers that cannot
// be parsed; 70 characters, with or without the leading dashes, are taken.
TEST(Mjpeg_method_handler, refuses_a_boundary_longer_than_70_characters)
{
    boost::asio::io_service io;
    const auto parsed = [&](const std::string& text, std::string& boundary)
    {
        mjpeg::Mjpeg_method_handler handler;
        Http_lw_connection connection(io, Strand(io.get_executor()), std::make_shared<Pending_operations>());
        connection.buffer().append(text);
        const bool taken = handler.parse_headers(connection);
        boundary = handler.boundary();
        return taken;
    };
    const std::string line = "Content-Type: multipart/x-mixed-replace; boundary=";
    const struct
    {
        std::string headers;
        bool taken;
        std::string boundary;
    } cases[] = {
        {line + std::string(70, 'b') + "\r\n\r\n", true, "--" + std::string(70, 'b')},
        {line + "--" + std::string(68, '-') + "\r\n\r\n", true, std::string(70, '-')},
        {line + std::string(71, 'b') + "\r\n\r\n", false, ""},
        {line + std::string(30000, '-') + "\r\n\r\n", false, ""},
        {line + "\"" + std::string(71, 'b') + "\"\r\n\r\n", false, ""},
        {line + "frame\r\n" + line + std::string(71, 'b') + "\r\n\r\n", false, "--frame"},
        {line + std::string(71, 'b') + "\r\n" + line + "frame\r\n\r\n", false, "--frame"},
    };
    for (const auto& c : cases)
    {
        std::string boundary;
        EXPECT_EQ(parsed(c.headers, boundary), c.taken) << c.headers.substr(0, 200);
        EXPECT_EQ(boundary, c.boundary) << c.headers.substr(0, 200);
    }
}

TEST(Mjpeg_method_handler, keeps_the_last_boundary_it_saw_across_responses)
{
    boost::asio::io_service io;
    mjpeg::Mjpeg_method_handler handler;
    const auto headers = [&](const std::string& text)
    {
        Http_lw_connection connection(io, Strand(io.get_executor()), std::make_shared<Pending_operations>());
        connection.buffer().append(text);
        return handler.parse_headers(connection);
    };
    EXPECT_FALSE(headers("Server: camera\r\n\r\n"));
    EXPECT_TRUE(headers("Content-Type: multipart/x-mixed-replace; boundary=a\r\n"
                        "Content-Type: multipart/x-mixed-replace; boundary=b\r\n\r\n"
                        "Content-Type: multipart/x-mixed-replace; boundary=after-the-headers\r\n"));
    EXPECT_EQ(handler.boundary(), "--b");
    EXPECT_TRUE(headers("Server: camera\r\n\r\n"));
    EXPECT_EQ(handler.boundary(), "--b");
    // The picture, and with it the delimiter's CR LF; the boundary stays.
    const std::string read = std::string(5120, 'x') + "\r\n--b";
    const auto body = handler.body(read.data(), read.size());
    EXPECT_EQ(body.size, 5120u);
    EXPECT_EQ(body.consumed, 5122u);
    std::ostringstream request;
    handler.write_request_headers(request);
    EXPECT_EQ(request.str(), "connection: close\r\n");
}

// A line beyond its bound (an extension or a trailer line without end) is
// an overrun, as the trailer section beyond its own bound is, not a coding
// that is malformed: the client tells it and asks again at a pace.
TEST(Chunked_decoder, takes_the_coding_off_in_any_pieces_and_refuses_what_is_no_coding)
{
    using Result = Chunked_decoder::Result;
    struct Case
    {
        const char* what;
        std::string coded;
        std::string payload;
        Result result;
    };
    const Case cases[] = {
        {"two chunks", "5\r\nhello\r\nA\r\n, world!!!\r\n", "hello, world!!!", Result::more},
        {"extensions, last chunk and trailers", "3;name=value\r\nabc\r\n0\r\nExpires: never\r\n\r\nnext",
         "abc", Result::ended},
        {"no size", "\r\nabc", "", Result::malformed},
        {"no line break after the data", "3\r\nabcd", "abc", Result::malformed},
        {"a size of 16 digits", "1000000000000000\r\n", "", Result::malformed},
        {"an endless extension", "1;" + std::string(Chunked_decoder::line_limit, 'x'), "", Result::overrun},
        {"an endless trailer line", "1\r\nx\r\n0\r\nX: " + std::string(Chunked_decoder::line_limit, 't'), "x",
         Result::overrun},
        {"trailer lines beyond the section's bound",
         []
         {
             std::string coded = "0\r\n";
             while (coded.size() < 70000)
                 coded += "X: " + std::string(1000, 't') + "\r\n";
             return coded;
         }(),
         "", Result::overrun},
    };
    for (const auto& c : cases)
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, c.coded.size()})
        {
            Chunked_decoder decoder;
            std::string payload;
            Result result = Result::more;
            for (std::size_t i = 0; i < c.coded.size() && result == Result::more; i += piece)
                result = decoder.feed(c.coded.data() + i, std::min(piece, c.coded.size() - i),
                                      [&](const char* run, std::size_t n) { payload.append(run, n); });
            EXPECT_EQ(payload, c.payload) << c.what << " in pieces of " << piece;
            EXPECT_EQ(result, c.result) << c.what << " in pieces of " << piece;
        }
}

TEST(Http_grabber, sends_the_request_of_its_url_byte_for_byte)
{
    struct Case
    {
        std::string url_tail;
        std::string target;
        std::string authorization;
    };
    const Case cases[] = {
        {"/mjpg/video.cgi?res=1", "/mjpg/video.cgi?res=1", "Authorization: Basic dTpw\r\n"},
        {"/mjpg/video.cgi?res=1", "/mjpg/video.cgi?res=1", ""},
        {"", "/", ""},
    };
    for (const auto& c : cases)
    {
        const int port = test::free_loopback_port();
        const std::string host = "127.0.0.1:" + std::to_string(port);
        test::Socat_peer capture("TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                                 "STDOUT");
        const std::string user = c.authorization.empty() ? "" : "u:p@";
        Client client("http://" + user + host + c.url_tail);
        ASSERT_TRUE(client.start());
        EXPECT_TRUE(capture.wait_for("\r\n\r\n"));
        EXPECT_EQ(capture.received(), "GET " + c.target + " HTTP/1.1\r\nHost: " + host + "\r\n" +
                                          c.authorization +
                                          "User-Agent: KeldoHTTPGrabber/1.0\r\nconnection: close\r\n\r\n");
        client.grabber().stop();
        for (const auto& message : client.messages())
            EXPECT_EQ(message.find("u:p"), std::string::npos) << message;
    }
}

// The CR LF that begins the next boundary's delimiter is no part of the
// picture (RFC 2046, 5.1.1): each part is published as the camera sent it.
TEST(Http_grabber, publishes_each_part_as_the_camera_sent_it)
{
    Camera camera({"parts", "5120", "3"});
    Client client(camera.url());
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.received(3)) << joined(client.messages());
    const auto bodies = client.bodies();
    ASSERT_EQ(bodies.size(), 3u);
    for (std::size_t i = 0; i < bodies.size(); ++i)
    {
        ASSERT_EQ(bodies[i].size(), 5120u);
        EXPECT_EQ(static_cast<unsigned char>(bodies[i][0]), i % 251) << i;
        EXPECT_EQ(static_cast<unsigned char>(bodies[i][5119]), (i + 5119) % 251) << i;
    }
    EXPECT_TRUE(client.messages().empty()) << joined(client.messages());
}

TEST(Http_grabber, streams_a_real_mjpeg_camera)
{
    const int port = test::free_loopback_port();
    test::Temporary_folder folder;
    test::Service_process ffmpeg("/usr/bin/ffmpeg",
                                 {"-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                                  "-f", "mpjpeg", "-content_type",
                                  "multipart/x-mixed-replace;boundary=\"--ffmpeg\"", "-listen", "1",
                                  "http://127.0.0.1:" + std::to_string(port) + "/video.mjpg"},
                                 folder.path());
    Client client("http://127.0.0.1:" + std::to_string(port) + "/video.mjpg");
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.received(10)) << joined(client.messages()) << ffmpeg.output();
    client.grabber().stop();
    for (const auto& body : client.bodies())
    {
        ASSERT_GT(body.size(), 4u);
        EXPECT_EQ(body.substr(0, 2), "\xff\xd8");
        EXPECT_EQ(body.substr(body.size() - 2), "\xff\xd9");
    }
}

TEST(Http_grabber, ends_the_exchange_on_a_bad_status_line_a_refusal_or_no_boundary)
{
    struct Case
    {
        std::vector<std::string> reply;
        std::string message;
    };
    const Case cases[] = {
        {{"HTTP/1.1 401 Unauthorized"}, "cam: invalid status code 401\n"},
        {{"ICY 200 OK"}, "cam: invalid status ' OK\r', httpVersion = ICY code = 200"},
        {{"HTTP/1.1 OK"}, "cam: invalid status '', httpVersion = HTTP/1.1 code = 0"},
        // Only "HTTP/" counts of the version: 1.0 gets as far as the headers.
        {{"HTTP/1.0 200 OK", "Content-Type: multipart/x-mixed-replace"}, "cam: could not parse HTTP headers"},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> mode{"reply"};
        mode.insert(mode.end(), c.reply.begin(), c.reply.end());
        Camera camera(mode);
        Client client(camera.url());
        ASSERT_TRUE(client.start());
        EXPECT_TRUE(client.said(c.message)) << joined(client.messages());
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(client.messages(), std::vector<std::string>{c.message});
        EXPECT_TRUE(client.bodies().empty());
        EXPECT_EQ(camera.output().find("connection 2"), std::string::npos) << "reconnected";
    }
}

TEST(Http_grabber, retries_a_refused_camera_with_doubling_delays_and_gives_up_at_the_twelfth)
{
    const int port = test::free_loopback_port();
    Http_grabber::Timing timing;
    timing.retry_unit = 200us;
    Client client("http://127.0.0.1:" + std::to_string(port) + "/video.mjpg", timing);
    std::vector<std::string> expected;
    for (int n = 1; n <= 12; ++n)
    {
        expected.push_back("system:111");
        expected.push_back(n < 12 ? "cam: connection to 127.0.0.1 failed, retrying in " +
                                        std::to_string(1 << n) + " seconds..."
                                  : std::string("cam: connection to 127.0.0.1 failed 12 times. Giving up."));
    }
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.said(expected.back())) << joined(client.messages());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(client.messages(), expected);

    // A new start begins a new series.
    client.grabber().start();
    EXPECT_TRUE(wait_until([&] { return client.messages().size() == 2 * expected.size(); }));
    EXPECT_EQ(client.messages()[expected.size() + 1], expected[1]);
}

TEST(Http_grabber, one_successful_connection_starts_the_count_of_failures_again)
{
    const int port = test::free_loopback_port();
    Client client("http://127.0.0.1:" + std::to_string(port) + "/video.mjpg");
    const std::string first_retry = "cam: connection to 127.0.0.1 failed, retrying in 2 seconds...";
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.said(first_retry));
    {
        // The connection succeeds; once the request is in, the server resets
        // it, so the reset always meets the client in its reading of the head
        // (closing a listener with the connection still queued would meet it
        // in its sending too, whenever the machine is slow).
        test::Silent_server listening(4, port);
        ASSERT_TRUE(wait_until([&] { return listening.connection_waiting(); }));
        listening.reset_after_request();
    }
    ASSERT_TRUE(client.said("cam error receiving http headers: system:104")) << joined(client.messages());
    const auto after = [&]
    {
        const auto all = client.messages();
        const auto reset = std::find(all.begin(), all.end(), "cam error receiving http headers: system:104");
        return std::vector<std::string>(reset + 1, all.end());
    };
    ASSERT_TRUE(wait_until([&] { return after().size() >= 2; })) << joined(client.messages());
    EXPECT_EQ(after()[0], "system:111");
    EXPECT_EQ(after()[1], first_retry);
    client.grabber().stop();
}

TEST(Http_grabber, stopped_while_waiting_to_retry_it_never_connects_again)
{
    const int port = test::free_loopback_port();
    Http_grabber::Timing timing;
    timing.retry_unit = 100ms;
    Client client("http://127.0.0.1:" + std::to_string(port) + "/video.mjpg", timing);
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(client.said("cam: connection to 127.0.0.1 failed, retrying in 2 seconds..."));
    client.grabber().stop();
    const auto said = client.messages();
    test::Silent_server listening(4, port);
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(listening.connection_waiting());
    EXPECT_EQ(client.messages(), said);
}

TEST(Http_grabber, a_part_that_never_ends_is_dropped_at_the_bound_and_the_camera_asked_again)
{
    Camera camera({"endless", std::to_string(Http_grabber::body_limit + 1024 * 1024)});
    Client client(camera.url());
    ASSERT_TRUE(client.start());
    EXPECT_TRUE(client.said("cam: image exceeds 67108864 bytes", 30s)) << joined(client.messages());
    EXPECT_TRUE(camera.accepted(2)) << camera.output();
    client.grabber().stop();
    EXPECT_TRUE(client.bodies().empty());
}

// Each camera beside the others: a head without end, and chunk coding whose
// own bytes (trailers without end, 1-byte chunks with long extensions) are
// what overruns the bound.
TEST(Http_grabber, a_camera_that_overruns_a_bound_again_and_again_is_asked_at_most_once_a_second)
{
    struct Case
    {
        const char* mode;
        const char* overrun;
    };
    const Case cases[] = {
        {"endless_header", "cam: response headers exceed 65536 bytes"},
        {"endless_trailers", "cam: part headers exceed 65536 bytes"},
        {"endless_extensions", "cam: part headers exceed 65536 bytes"},
    };
    std::vector<std::unique_ptr<Camera>> cameras;
    std::vector<std::unique_ptr<Client>> clients;
    for (const auto& c : cases)
    {
        cameras.push_back(std::make_unique<Camera>(std::vector<std::string>{c.mode}));
        clients.push_back(std::make_unique<Client>(cameras.back()->url(), Http_grabber::Timing{}));
        ASSERT_TRUE(clients.back()->start());
    }
    std::this_thread::sleep_for(10s);
    // All stop together; a connection the camera accepted just before may
    // not have reached its bound yet, and the camera prints it a moment later.
    for (auto& client : clients)
        client->grabber().stop();
    std::this_thread::sleep_for(300ms);
    for (std::size_t i = 0; i < clients.size(); ++i)
    {
        SCOPED_TRACE(cases[i].mode);
        const std::string output = cameras[i]->output();
        int connections = 0;
        for (auto at = output.find("connection "); at != std::string::npos;
             at = output.find("connection ", at + 1))
            ++connections;
        // One at the start and at most one a second after it.
        EXPECT_GE(connections, 2) << output;
        EXPECT_LE(connections, 11) << output;
        const auto messages = clients[i]->messages();
        EXPECT_LE(messages.size(), 10u) << joined(messages);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.front(), cases[i].overrun);
        // Stopping tells the total: every connection but one still in its
        // exchange when the grabber stopped.
        const std::string closing = messages.back();
        const auto told = [&](int total)
        { return closing == "cam: " + std::to_string(total) + " exchange(s) overran a receive bound in all."; };
        EXPECT_TRUE(told(connections) || told(connections - 1)) << connections << "\n" << joined(messages);
    }
}

// A camera that ends every connection in its second part gets a new one at
// once (it delivered an image): thousands of failed exchanges leave one line
// per interval with their count, and one closing line.
TEST(Http_grabber, a_camera_that_ends_each_connection_within_a_part_is_told_in_a_few_lines_with_the_count)
{
    Camera camera({"one_part"});
    Client client(camera.url(), Http_grabber::Timing{});
    ASSERT_TRUE(client.start());
    ASSERT_TRUE(camera.accepted(1000)) << client.messages().size();
    // The image of the connection the camera counted last may still be on its way.
    ASSERT_TRUE(client.received(1000)) << client.bodies().size();
    client.grabber().stop();
    const auto messages = client.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_LE(messages.size(), 4u) << joined(messages);
    EXPECT_EQ(messages.front().rfind("cam: error receiving image: ", 0), 0u) << joined(messages);
    EXPECT_NE(messages.back().find(" exchange(s) ended while receiving an image in all."), std::string::npos)
        << joined(messages);
    EXPECT_GE(client.bodies().size(), 1000u);
}

TEST(Http_grabber, a_silent_camera_or_connection_is_given_up_after_its_time_out)
{
    Http_grabber::Timing timing = Client::fast_timing();
    timing.bounds.read_timeout = 300ms;
    timing.bounds.connect_timeout = 300ms;

    Camera silent({"silent"});
    Client reading(silent.url(), timing);
    ASSERT_TRUE(reading.start());
    EXPECT_TRUE(reading.said("cam error receiving http headers: system:110")) << joined(reading.messages());
    EXPECT_TRUE(silent.accepted(2)) << silent.output();
    reading.grabber().stop();

    // A full accept queue: the connection itself is never completed.
    test::Silent_server full(0);
    full.occupy_queue();
    Client connecting("http://127.0.0.1:" + full.port() + "/", timing);
    ASSERT_TRUE(connecting.start());
    EXPECT_TRUE(connecting.said("cam: connection to 127.0.0.1 failed, retrying in 2 seconds..."))
        << joined(connecting.messages());
    EXPECT_EQ(connecting.messages().front(), "system:110");
}

TEST(Http_grabber, a_host_that_does_not_resolve_is_reported)
{
    Client client("http://no-such-host.invalid:8080/video.mjpg");
    EXPECT_FALSE(client.start());
    ASSERT_EQ(client.messages().size(), 1u);
    EXPECT_FALSE(client.messages()[0].empty());
}

TEST(Url_without_user_info, cuts_what_precedes_the_at_sign_of_the_authority)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://u:p@camera:80/video?x=@", "http://camera:80/video?x=@"},
        {"u:p@camera:80/video", "camera:80/video"},
        {"http://camera/user@home", "http://camera/user@home"},
        {"camera:80", "camera:80"},
        {"", ""},
    };
    for (const auto& [url, cut] : cases)
        EXPECT_EQ(url_without_user_info(url), cut) << url;
}

} // namespace
} // namespace keldo::ptc::http
