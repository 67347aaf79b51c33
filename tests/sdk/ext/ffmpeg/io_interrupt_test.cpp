// An input open and an output's header or packets that wait on a loopback
// peer which takes the connection and never sends or reads, with the linked
// FFmpeg: the call goes on waiting until the step interruption that the
// context was made with is raised (as the engine raises a component's when
// it gives up one of its steps), and then returns within a second.
#include "keldo/ext/ffmpeg/input_format_context.h"
#include "keldo/ext/ffmpeg/output_format_context.h"
#include "keldo/ext/ffmpeg/output_targets.h"

#include "support/peers/silent_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <variant>

namespace keldo::test
{
namespace
{
namespace fx = keldo::ext::ffmpeg;
using Clock = std::chrono::steady_clock;

struct Peer_wait
{
    const char* name;
    // Runs the call that waits on the peer at the address ("127.0.0.1:<port>").
    std::function<void(const std::shared_ptr<const run::Step_interruption>& steps, const std::string& peer)>
        waits;
};

void PrintTo(const Peer_wait& row, std::ostream* out)
{
    *out << row.name;
}

void opens_input(const std::shared_ptr<const run::Step_interruption>& steps, const std::string& address)
{
    fx::Input_format_context input(steps);
    EXPECT_FALSE(input.open(address, "", "", "in"));
}

// Raw pictures of 1280 x 720, a few of which fill a socket's buffers, until
// the interruption; then the trailer.
void writes_output(const std::shared_ptr<const run::Step_interruption>& steps, const std::string& format,
                   const std::string& address)
{
    fx::Output_format_context output(steps);
    ASSERT_TRUE(output.open("out", format, address, false));
    AVCodecParameters parameters{};
    parameters.codec_type = AVMEDIA_TYPE_VIDEO;
    parameters.codec_id = AV_CODEC_ID_RAWVIDEO;
    parameters.format = AV_PIX_FMT_RGB24;
    parameters.width = 1280;
    parameters.height = 720;
    ASSERT_TRUE(output.add_stream(parameters, AVRational{1, 25}));
    // Network addresses name no files: the claim takes none.
    auto claimed = fx::claim_output_files(*output.format(), address, {}, "");
    ASSERT_TRUE(std::holds_alternative<fx::Claimed_output>(claimed));
    if (!output.write_header(std::get<fx::Claimed_output>(claimed)))
        return;
    const fx::Packet_pointer packet(av_packet_alloc());
    ASSERT_EQ(av_new_packet(packet.get(), 1280 * 720 * 3), 0);
    for (std::int64_t frame = 0; !steps->raised(); ++frame)
    {
        packet->pts = packet->dts = frame;
        packet->duration = 1;
        packet->flags = AV_PKT_FLAG_KEY;
        output.write_packet(*packet);
    }
    output.finish();
}

const Peer_wait rows[] = {
    {"tcp_input", [](const auto& steps, const std::string& peer) { opens_input(steps, "tcp://" + peer); }},
    {"rtsp_input",
     [](const auto& steps, const std::string& peer) { opens_input(steps, "rtsp://" + peer + "/a"); }},
    {"http_input",
     [](const auto& steps, const std::string& peer) { opens_input(steps, "http://" + peer + "/a"); }},
    {"tcp_output",
     [](const auto& steps, const std::string& peer) { writes_output(steps, "nut", "tcp://" + peer); }},
    {"rtmp_output", [](const auto& steps, const std::string& peer)
     { writes_output(steps, "flv", "rtmp://" + peer + "/a"); }},
    {"rtsp_output", [](const auto& steps, const std::string& peer)
     { writes_output(steps, "rtsp", "rtsp://" + peer + "/a"); }},
    {"tee_leg_output",
     [](const auto& steps, const std::string& peer) { writes_output(steps, "tee", "[f=nut]tcp://" + peer); }},
};

class Silent_peer_wait : public ::testing::TestWithParam<Peer_wait>
{
};

TEST_P(Silent_peer_wait, ends_once_the_step_is_given_up)
{
    // Shared with the waiting thread, which a failure leaves behind.
    const auto peer = std::make_shared<Silent_server>();
    const auto steps = std::make_shared<run::Step_interruption>();
    const auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    std::thread(
        [row = GetParam(), peer, steps, done]
        {
            row.waits(steps, "127.0.0.1:" + peer->port());
            done->set_value();
        })
        .detach();
    // Long enough for the connection and the first writes.
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(2)), std::future_status::timeout);
    const auto raised = Clock::now();
    steps->raise();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    std::cout << "[ figures  ] returned " << std::chrono::duration<double>(Clock::now() - raised).count()
              << " s after the raise" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Peers, Silent_peer_wait, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Peer_wait>& info) { return info.param.name; });

} // namespace
} // namespace keldo::test
