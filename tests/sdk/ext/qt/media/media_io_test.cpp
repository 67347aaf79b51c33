// The media IO between the presentation layer and the player: its bounded
// queue and what it drops when full, reads that split only the front
// packet, close ending a waiting read, and the drop rule that keeps the
// reference chain of inter-coded streams whole.
#include "keldo/ext/qt/media/base_type_safe_idx_media_io.h"
#include "keldo/ext/qt/media/key_frames.h"

#include "support/captured_log.h"
#include "support/component/video_stream_frames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace media = keldo::ext::qt::media;
namespace video = keldo::test::video;
using Codec = video::pbd::MediaCodecProperties;
using Pixel = video::pbd::VideoCodecProperties;
using Media_io = media::Base_type_safe_idx_media_io;

const video::Frame_format raw_format{Codec::CODEC_ID_RAWVIDEO, Pixel::PIX_FMT_GRAY8, 4, 2};
const video::Frame_format h264_format{Codec::CODEC_ID_H264, Pixel::PIX_FMT_YUV420P, 4, 2};

// Frame n of eight bytes, all of them the letter 'a' + n.
video::Message raw_frame(int n)
{
    return video::video_message(raw_format, std::string(8, static_cast<char>('a' + n)));
}

// Everything queued, read in one go.
std::string drain(Media_io& io)
{
    std::string all;
    char buffer[4096];
    while (io.queued_packets() > 0)
        all.append(buffer, static_cast<std::size_t>(io.read(buffer, sizeof(buffer))));
    return all;
}

int count_of(const std::vector<std::string>& messages, const std::string& text)
{
    int n = 0;
    for (const auto& m : messages)
        n += m == text ? 1 : 0;
    return n;
}

TEST(Media_io, eleven_raw_frames_leave_the_newest_nine_and_one_warning_per_thirty_seconds)
{
    keldo::test::Captured_log log(keldo::log::Severity::Warning);
    Media_io io;
    for (int n = 0; n < 11; ++n)
        EXPECT_TRUE(io.push(raw_frame(n), 0));
    EXPECT_EQ(io.queued_packets(), 9u);
    // Another overflow within 30 s is counted, not written.
    EXPECT_TRUE(io.push(raw_frame(11), 0));
    EXPECT_TRUE(io.push(raw_frame(12), 0));
    EXPECT_EQ(io.queued_packets(), 9u);
    EXPECT_EQ(count_of(log.messages(), "Dropping frames of stream(s) 0."), 1)
        << ::testing::PrintToString(log.messages());

    std::string expected;
    for (int n = 4; n <= 12; ++n)
        expected += std::string(8, static_cast<char>('a' + n));
    EXPECT_EQ(drain(io), expected);
}

TEST(Media_io, reads_split_only_the_front_packet)
{
    Media_io io;
    io.push(video::video_message(raw_format, std::string(100, 'a')), 0);
    io.push(video::video_message(raw_format, std::string(10, 'b')), 0);
    io.push(video::video_message(raw_format, std::string(10, 'c')), 0);
    io.push(video::video_message(raw_format, std::string(10, 'd')), 0);
    char buffer[1000];
    ASSERT_EQ(io.read(buffer, 30), 30);
    EXPECT_EQ(std::string(buffer, 30), std::string(30, 'a'));
    // The rest of the front packet alone, though more would fit.
    ASSERT_EQ(io.read(buffer, 1000), 70);
    EXPECT_EQ(std::string(buffer, 70), std::string(70, 'a'));
    // Then whole packets only: two of the three fit into 25 bytes.
    ASSERT_EQ(io.read(buffer, 25), 20);
    EXPECT_EQ(std::string(buffer, 20), std::string(10, 'b') + std::string(10, 'c'));
    ASSERT_EQ(io.read(buffer, 1000), 10);
    EXPECT_EQ(std::string(buffer, 10), std::string(10, 'd'));
}

TEST(Media_io, a_full_queue_whose_front_is_partly_read_drops_the_newest_frame)
{
    keldo::test::Captured_log log(keldo::log::Severity::Warning);
    Media_io io;
    for (int n = 0; n < 10; ++n)
        io.push(raw_frame(n), 0);
    char buffer[4];
    ASSERT_EQ(io.read(buffer, 4), 4);
    EXPECT_FALSE(io.drop_oldest());
    EXPECT_TRUE(io.push(raw_frame(10), 0));
    EXPECT_EQ(io.queued_packets(), 10u);
    EXPECT_EQ(count_of(log.messages(), "Dropping frames of stream(s) 0."), 1);
    const std::string rest = drain(io);
    EXPECT_EQ(rest.find('k'), std::string::npos);
    EXPECT_EQ(rest.size(), 4u + 9u * 8u);
}

TEST(Media_io, empty_buffers_queue_nothing_and_a_closed_io_refuses)
{
    Media_io io;
    EXPECT_TRUE(io.push(video::video_message(raw_format, std::string()), 0));
    EXPECT_TRUE(io.push(raw_frame(0), 5)); // no entry at that index
    EXPECT_EQ(io.queued_packets(), 0u);
    io.push(raw_frame(0), 0);
    io.close();
    EXPECT_FALSE(io.push(raw_frame(1), 0));
    char buffer[16];
    EXPECT_EQ(io.read(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(io.name(), "Base_type_safe_idx_media_io");
    EXPECT_FALSE(io.isSeekable());
    EXPECT_FALSE(io.seek(0, SEEK_SET));
    EXPECT_EQ(io.size(), 0);
    EXPECT_EQ(io.position(), 0);
    EXPECT_TRUE(io.isVariableSize());
}

TEST(Media_io, close_ends_a_waiting_read_at_the_next_poll)
{
    Media_io io;
    auto waiting = std::async(std::launch::async,
                              [&]
                              {
                                  char buffer[16];
                                  return io.read(buffer, sizeof(buffer));
                              });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    const auto closed = std::chrono::steady_clock::now();
    io.close();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto latency = std::chrono::steady_clock::now() - closed;
    EXPECT_EQ(waiting.get(), 0);
    // The reader polls every millisecond; a loaded machine may add its own delay.
    EXPECT_LT(latency, std::chrono::milliseconds(250));
    std::cout << "read answered " << std::chrono::duration_cast<std::chrono::microseconds>(latency).count()
              << " us after close\n";
}

TEST(Media_io, a_reset_keeps_only_the_partly_read_front_packet)
{
    Media_io io;
    for (int n = 0; n < 3; ++n)
        io.push(raw_frame(n), 0);
    char buffer[3];
    ASSERT_EQ(io.read(buffer, 3), 3);
    io.reset();
    EXPECT_EQ(io.queued_packets(), 1u);
    EXPECT_EQ(drain(io), std::string(5, 'a'));
    io.push(raw_frame(1), 0);
    io.reset();
    EXPECT_EQ(io.queued_packets(), 0u);
}

// The drop rule of inter-coded streams: K is a key frame, D a delta frame.
struct Drop_case
{
    const char* name;
    std::string queued;   // pushed first, oldest first
    bool read_into_front; // the reader has started the front packet
    std::string pushed;   // pushed after them ('|': the reader takes everything queued)
    std::string left;     // what the reader gets, in order
};

TEST(Media_io, inter_coded_streams_lose_whole_groups_of_pictures_only)
{
    const std::vector<Drop_case> cases = {
        // Up to the next queued key frame, then the new frame.
        {"to the next key frame", "KDDDKDDDDD", false, "D", "KDDDDDD"},
        {"a key frame in front is dropped up to the next one", "KDKDDDDDDD", false, "D", "KDDDDDDDD"},
        // No later key frame: everything goes, and the deltas until a key frame.
        {"no later key frame", "KDDDDDDDDD", false, "DDK D", "KD"},
        // The newest frame goes while the front is read; so do the deltas
        // after it ("|": the reader takes everything), until a key frame.
        {"front partly read", "KDDDDDDDDD", true, "D|DKD", "KDDDDDDDDDKD"},
    };
    for (const auto& c : cases)
    {
        Media_io io;
        int n = 0;
        const auto push = [&](char kind)
        {
            // Each frame's bytes: its kind and its number.
            std::string bytes = std::string(1, kind) + static_cast<char>('0' + n++);
            io.push(video::video_message(h264_format, bytes, kind == 'K'), 0);
        };
        for (char kind : c.queued)
            push(kind);
        char first[1];
        std::string read;
        if (c.read_into_front)
        {
            ASSERT_EQ(io.read(first, 1), 1);
            read.append(first, 1);
        }
        for (char kind : c.pushed)
            if (kind == '|')
                read += drain(io);
            else if (kind != ' ')
                push(kind);
        read += drain(io);
        std::string kinds;
        for (std::size_t i = 0; i < read.size(); i += 2)
            kinds += read[i];
        EXPECT_EQ(kinds, c.left) << c.name << ": " << read;
    }
}

TEST(Media_io, a_reset_of_an_inter_coded_stream_waits_for_the_next_key_frame)
{
    Media_io io;
    io.push(video::video_message(h264_format, "K", true), 0);
    io.push(video::video_message(h264_format, "D", false), 0);
    io.reset();
    io.push(video::video_message(h264_format, "D", false), 0);
    EXPECT_EQ(io.queued_packets(), 0u);
    io.push(video::video_message(h264_format, "K", true), 0);
    io.push(video::video_message(h264_format, "D", false), 0);
    EXPECT_EQ(drain(io), "KD");
}

TEST(Media_io, key_frames_are_told_by_the_flag_or_else_by_the_bytes)
{
    const std::string start("\0\0\0\1", 4);
    struct Case
    {
        Codec::MediaCodecId codec;
        std::string bytes;
        std::optional<bool> flag;
        bool key;
    };
    const std::vector<Case> cases = {
        {Codec::CODEC_ID_H264,
         start +
             "\x67"
             "xx" +
             start +
             "\x68"
             "x" +
             start +
             "\x65"
             "xxx",
         {},
         true},
        {Codec::CODEC_ID_H264,
         start + "\x09\xf0" + start +
             "\x41"
             "xxx",
         {},
         false},
        {Codec::CODEC_ID_H264,
         start + "\x41"
                 "xxx",
         true, true},
        {Codec::CODEC_ID_HEVC,
         start + "\x40\x01" + start +
             "\x26\x01"
             "xx",
         {},
         true}, // VPS, IDR_W_RADL
        {Codec::CODEC_ID_HEVC,
         start + "\x02\x01"
                 "xx",
         {},
         false}, // TRAIL_R
        {Codec::CODEC_ID_MPEG4,
         start.substr(1) + "\xb6\x10"
                           "x",
         {},
         true}, // I-VOP
        {Codec::CODEC_ID_MPEG4,
         start.substr(1) + "\xb6\x50"
                           "x",
         {},
         false}, // P-VOP
        {Codec::CODEC_ID_MPEG2VIDEO, start.substr(1) + std::string("\x00\x00\x0f\xff", 4), {}, true},
        {Codec::CODEC_ID_MPEG2VIDEO, start.substr(1) + std::string("\x00\x00\x17\xff", 4), {}, false},
        {Codec::CODEC_ID_H264, "no start code", {}, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const auto message = video::video_message({cases[i].codec, {}, 4, 2}, cases[i].bytes, cases[i].flag);
        const auto reader = message->read();
        EXPECT_TRUE(media::is_inter_coded(reader->data(0))) << i;
        EXPECT_EQ(media::is_key_frame(reader->data(0)), cases[i].key) << i;
    }
    const auto raw = raw_frame(0);
    EXPECT_FALSE(media::is_inter_coded(raw->read()->data(0)));
}

} // namespace
