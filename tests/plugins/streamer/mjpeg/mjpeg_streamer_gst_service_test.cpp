// The service streams the GStreamer test source (videotestsrc through
// jpegenc) with the MJPEG Streamer at 25 frames a second on loopback, read by
// independent clients: curl byte for byte, djpeg on every JPEG served,
// python3 raw sockets sending the request in pieces, headless Chromium
// showing the stream in an <img>, and the npm mjpeg-consumer.
#include "mjpeg_consumer.h"
#include "mjpeg_responses.h"

#include "support/command_output.h"
#include "support/component/gst_test_source.h"
#include "support/component/pipeline_text.h"
#include "support/peers/free_port.h"
#include "support/service/controlled_service_test.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int width = 320;
constexpr int height = 240;

using mjpeg::header_block;
using mjpeg::response404;

using mjpeg::decoded_size;
using mjpeg::parts_of;

class Mjpeg_streamer_gst_service : public Controlled_service_test
{
  protected:
    Mjpeg_streamer_gst_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    void SetUp() override
    {
        Controlled_service_test::SetUp();
        port_ = free_loopback_port();
        const fs::path file = folder_.path() / "mjpeg_gst.kdp";
        write_pipeline_file(
            file, v2_pipeline(gst_test_source(Test_video::mjpeg, 20, "vin", width, height) +
                              component(20, "streamer", "keldo::cmp::plg::streamer::Mjpeg_streamer",
                                        property("instance_id", "streamer") +
                                            property("host_override", "127.0.0.1") +
                                            property("port", std::to_string(port_)) + property("path", "/video") +
                                            property("framerate", "25"))));
        service_ = start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
        const auto set = client({"set_pipeline:1:" + file.string()});
        ASSERT_TRUE(contains(set[0], R"("errors": [])")) << set[0] << service_->output();
        std::string started;
        ASSERT_TRUE(wait_until(
            [&]
            {
                started = client({"request:50:2"})[0];
                return !contains(started, "the engine is already changing state");
            },
            20s));
        ASSERT_TRUE(contains(started, R"("errors": [])")) << started << service_->output();
        // The first requests may come before a frame is stored (404).
        ASSERT_TRUE(wait_until([&] { return fetch("/video", 1).rfind(header_block, 0) == 0; }, 60s))
            << service_->output();
    }

    void TearDown() override
    {
        if (service_)
        {
            service_->send(SIGTERM);
            EXPECT_EQ(service_->wait_for_exit(), 0) << service_->output();
        }
    }

    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // What curl reads in the seconds, status line and headers included;
    // `whole` reads on behind a response's Content-Length (a 404 is
    // followed by parts).
    std::string fetch(const std::string& path, int seconds, bool whole = false) const
    {
        return command_bytes("curl -s -i --http1.0 " + std::string(whole ? "--ignore-content-length " : "") +
                           "--max-time " + std::to_string(seconds) + " '" + url(path) + "'");
    }

    int port_ = 0;
    std::unique_ptr<Service_process> service_;
};

TEST_F(Mjpeg_streamer_gst_service, curl_gets_the_stream_byte_for_byte_with_decodable_frames_at_40_ms)
{
    const auto got = fetch("/video", 3);
    ASSERT_EQ(got.substr(0, header_block.size()), header_block);
    const auto parts = parts_of(got, header_block.size());
    // About 75 parts in 3 s; fewer on a loaded machine, never far more.
    ASSERT_GE(parts.size(), 20U);
    EXPECT_LE(parts.size(), 80U);
    const fs::path scratch = folder_.path() / "part.jpg";
    for (std::size_t i = 0; i < parts.size(); i += 5)
        EXPECT_EQ(decoded_size(parts[i].content, scratch), std::make_pair(width, height)) << "part " << i;
    // The pause is a timer after each write: never shorter than 40 ms, and
    // on average close to it.
    std::vector<long long> gaps;
    for (std::size_t i = 1; i < parts.size(); ++i)
        gaps.push_back(parts[i].timestamp_ms - parts[i - 1].timestamp_ms);
    for (const auto gap : gaps)
        EXPECT_GE(gap, 39) << "a part came early";
    std::sort(gaps.begin(), gaps.end());
    const auto median = gaps[gaps.size() / 2];
    EXPECT_GE(median, 40);
    EXPECT_LE(median, 55);
    const auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_LE(std::llabs(now_ms - parts.back().timestamp_ms), 10000LL);
}

// "/", a query and another path are answered 404, followed by empty parts;
// the other path has an (empty) entry then, so its second request gets the
// stream header and empty parts.
TEST_F(Mjpeg_streamer_gst_service, other_paths_get_404_and_a_repeated_one_the_header_with_empty_parts)
{
    for (const std::string path : {"/", "/video?x=1", "/other"})
    {
        const auto got = fetch(path, 1, true);
        ASSERT_EQ(got.substr(0, response404.size()), response404) << path;
        const auto parts = parts_of(got, response404.size());
        ASSERT_FALSE(parts.empty()) << path;
        EXPECT_EQ(parts.front().content, "") << path;
    }
    const auto again = fetch("/other", 1);
    ASSERT_EQ(again.substr(0, header_block.size()), header_block);
    const auto parts = parts_of(again, header_block.size());
    ASSERT_FALSE(parts.empty());
    for (const auto& part : parts)
        EXPECT_EQ(part.content, "");
}

TEST_F(Mjpeg_streamer_gst_service, a_request_split_over_several_segments_is_served)
{
    const std::string script = "import socket,sys,time\n"
                               "s=socket.create_connection(('127.0.0.1'," +
                               std::to_string(port_) +
                               "))\n"
                               "s.setsockopt(socket.IPPROTO_TCP,socket.TCP_NODELAY,1)\n"
                               "for piece in [b'GET /v',b'ideo HT',b'TP/1.0\\r',b'\\nUser-Agent: raw\\r\\n',"
                               "b'\\r',b'\\n',b'ignored after the request']:\n"
                               "    s.sendall(piece); time.sleep(0.05)\n"
                               "s.settimeout(10); data=b''\n"
                               "while len(data)<200000:\n"
                               "    d=s.recv(65536)\n"
                               "    if not d: break\n"
                               "    data+=d\n"
                               "sys.stdout.buffer.write(data)\n";
    const fs::path file = folder_.path() / "split.py";
    std::ofstream(file) << script;
    const auto got = command_bytes(std::string(KELDO_TEST_PYTHON) + " '" + file.string() + "'");
    ASSERT_EQ(got.substr(0, header_block.size()), header_block);
    const auto parts = parts_of(got, header_block.size());
    ASSERT_GE(parts.size(), 2U);
    EXPECT_EQ(decoded_size(parts.front().content, folder_.path() / "split.jpg"), std::make_pair(width, height));
}

// Chromium shows the stream in an <img> and tells the size it decoded.
TEST_F(Mjpeg_streamer_gst_service, headless_chromium_decodes_the_stream)
{
    const fs::path page = folder_.path() / "stream.html";
    std::ofstream(page) << "<!DOCTYPE html><html><body><p id=\"size\">none</p>"
                           "<img id=\"stream\" src=\""
                        << url("/video")
                        << "\" onload=\"document.getElementById('size').textContent="
                           "'decoded '+this.naturalWidth+'x'+this.naturalHeight\"></body></html>";
    const fs::path profile = folder_.path() / "chromium-profile";
    fs::create_directories(profile);
    std::string command = "chromium --headless --disable-gpu --disable-quic --no-first-run "
                          "--disable-background-networking --disable-component-update --disable-sync "
                          "--user-data-dir='" +
                          profile.string() + "' ";
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0)
        command += "--no-sandbox ";
    command += "--timeout=5000 --dump-dom 'file://" + page.string() + "' 2>/dev/null";
    std::string dom;
    EXPECT_TRUE(wait_until(
        [&]
        {
            dom = command_bytes(command);
            return contains(dom, "decoded ");
        },
        60s));
    EXPECT_TRUE(contains(dom, "decoded " + std::to_string(width) + "x" + std::to_string(height))) << dom;
}

// An independent multipart reader: the npm mjpeg-consumer cuts whole JPEGs
// (start and end markers, decodable to the source's size) out of the stream.
TEST_F(Mjpeg_streamer_gst_service, mjpeg_consumer_receives_whole_jpegs)
{
    const auto frames = mjpeg::mjpeg_consumer_frames(url("/video"), folder_.path(), 10);
    ASSERT_EQ(frames.size(), 10U);
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(mjpeg::whole_jpeg(frames[i], {width, height}, folder_.path() / "consumed.jpg")) << i;
}

} // namespace
} // namespace keldo::test
