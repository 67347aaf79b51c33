// Local files among FFmpeg's inputs, decided before FFmpeg opens them: a
// FIFO without a writer is refused (named directly, through a link or
// "file:", or inside a protocol that reads it for FFmpeg), one with a writer
// is read through the descriptor opened here, its open waits for the first
// bytes only so long and its reads end when the input is interrupted;
// demuxers that open files of their own meet the same decision. Everything
// else is left to FFmpeg as it was.
#include "keldo/ext/ffmpeg/input_format_context.h"
#include "keldo/ext/ffmpeg/local_input.h"

#include "support/captured_log.h"
#include "support/data/ffmpeg_media.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

extern "C"
{
#include <libavutil/base64.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace keldo::test
{
namespace
{
namespace fs = std::filesystem;
namespace fx = keldo::ext::ffmpeg;
using Clock = std::chrono::steady_clock;

class Local_input : public ::testing::Test
{
  protected:
    Local_input()
    {
        EXPECT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        fs::create_symlink(fifo_, link_);
        std::ofstream(regular_) << "bytes";
        std::ofstream(list_) << "file '" << regular_.string() << "'\n";
    }

    // A writer of the FIFO (O_RDWR: its open never waits), closed when it goes.
    struct Writer
    {
        explicit Writer(const fs::path& fifo) : descriptor(::open(fifo.c_str(), O_RDWR | O_CLOEXEC)) {}
        ~Writer() { close(); }
        void close()
        {
            if (descriptor >= 0)
                ::close(descriptor);
            descriptor = -1;
        }
        int descriptor;
    };

    Temporary_folder folder_;
    const fs::path fifo_ = folder_.path() / "in.fifo";
    const fs::path link_ = folder_.path() / "link.fifo";
    const fs::path regular_ = folder_.path() / "clip.h264";
    const fs::path list_ = folder_.path() / "list.txt";
};

TEST_F(Local_input, a_fifo_without_a_writer_is_refused_however_ffmpeg_would_reach_it)
{
    const std::string fifo = fifo_.string();
    const std::string regular = regular_.string();
    const struct
    {
        std::string address;
        // The refusal's text, or empty: left to FFmpeg as it is.
        std::string refusal;
    } cases[] = {
        {fifo, "'" + fifo + "' is a FIFO without a writer."},
        {link_.string(), "'" + link_.string() + "' is a FIFO without a writer."},
        {"file:" + fifo, "'" + fifo + "' is a FIFO without a writer."},
        // FFmpeg's protocols that open a file for it, as they name it.
        {"async:" + fifo, "'" + fifo + "' is a FIFO without a writer."},
        {"cache:" + fifo, "'" + fifo + "' is a FIFO without a writer."},
        {"crypto:" + fifo, "'" + fifo + "' is a FIFO without a writer."},
        {"subfile,,start,0,end,5,,:" + fifo, "'" + fifo + "' is a FIFO without a writer."},
        {"concat:" + regular + "|" + fifo, "'" + fifo + "' is a FIFO without a writer."},
        {"async:cache:file:" + link_.string(), "'" + link_.string() + "' is a FIFO without a writer."},
        // A descriptor of the service, and a list of files FFmpeg opens unchecked.
        {"pipe:0", "'pipe:0' would read a descriptor of the service."},
        {"pipe:", "'pipe:' would read a descriptor of the service."},
        {"concatf:" + list_.string(),
         "'concatf:" + list_.string() + "' names a list of files that FFmpeg would open unchecked."},
        // Left as they were: files, folders, nothing, addresses, graphs.
        {regular, ""},
        {"file:" + regular, ""},
        {"concat:" + regular + "|" + regular, ""},
        {"async:" + regular, ""},
        {folder_.path().string(), ""},
        {(folder_.path() / "missing").string(), ""},
        {"udp://127.0.0.1:9", ""},
        {"testsrc=d=1,crop=w=100", ""},
        // FFmpeg finds no protocol in other letters, and so opens nothing.
        {"FILE:" + fifo, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.address);
        const fx::Local_input input = fx::resolve_local_input(c.address);
        EXPECT_EQ(input.refusal.value_or(""), c.refusal);
        EXPECT_FALSE(input.fifo);
        EXPECT_EQ(input.address, c.address);
    }
    std::string deep = regular;
    for (int i = 0; i < 12; ++i)
        deep = "async:" + deep;
    EXPECT_TRUE(fx::resolve_local_input(deep).refusal);
}

TEST_F(Local_input, a_fifo_with_a_writer_is_read_through_the_descriptor_opened_here)
{
    for (const std::string& address : {fifo_.string(), link_.string(), "file:" + fifo_.string()})
    {
        SCOPED_TRACE(address);
        const Writer writer(fifo_);
        ASSERT_GE(writer.descriptor, 0);
        const fx::Local_input input = fx::resolve_local_input(address);
        EXPECT_FALSE(input.refusal);
        ASSERT_TRUE(input.fifo);
        EXPECT_EQ(input.address, "pipe:" + std::to_string(input.fifo->descriptor()));
        // Inside a protocol, which would open it by itself, it is refused.
        EXPECT_EQ(fx::resolve_local_input("cache:" + address).refusal.value_or(""),
                  "'" + address + "' is a FIFO, which 'cache' would wait for.");
    }
}

// The grabber's input as FFmpeg reads it: the stream a writer sends through
// the FIFO arrives whole; a writer that sends nothing holds the open only
// for fifo_open_wait; one that stops sending holds a read only until the
// input is interrupted.
TEST_F(Local_input, a_fifo_is_read_until_its_writer_ends_and_no_wait_outlasts_an_interruption)
{
    const std::string clip = file_text(ffmpeg::clip("h264.h264"));
    // Small enough to wait in the FIFO whole.
    ASSERT_FALSE(clip.empty());
    ASSERT_LT(clip.size(), 65536u);
    {
        Writer writer(fifo_);
        ASSERT_EQ(::write(writer.descriptor, clip.data(), clip.size()), static_cast<ssize_t>(clip.size()));
        // The writer's end, while the open reads: what it wrote is still
        // read, then the end of the input.
        std::thread ending(
            [&writer]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                writer.close();
            });
        fx::Input_format_context input(std::make_shared<run::Step_interruption>());
        const bool opened = input.open(fifo_.string(), "", "", "in");
        ending.join();
        ASSERT_TRUE(opened);
        int packets = 0;
        while (input.read_packet())
            ++packets;
        EXPECT_EQ(input.last_result(), AVERROR_EOF);
        EXPECT_EQ(packets, 12);
    }
    {
        Captured_log log;
        const Writer silent(fifo_);
        fx::Input_format_context input(std::make_shared<run::Step_interruption>());
        const auto began = Clock::now();
        EXPECT_FALSE(input.open(fifo_.string(), "h264", "", "in"));
        const auto waited = Clock::now() - began;
        EXPECT_GE(waited, fx::fifo_open_wait - std::chrono::milliseconds(100));
        EXPECT_LT(waited, fx::fifo_open_wait + std::chrono::seconds(3));
        EXPECT_TRUE(log.mentions("is a FIFO whose writer sent nothing within 5 seconds."))
            << testing::PrintToString(log.messages());
    }
    {
        Writer writer(fifo_);
        const std::size_t first = clip.size() / 2;
        ASSERT_EQ(::write(writer.descriptor, clip.data(), first), static_cast<ssize_t>(first));
        fx::Input_format_context input(std::make_shared<run::Step_interruption>());
        ASSERT_TRUE(input.open(fifo_.string(), "h264", "", "in"));
        std::atomic<bool> ended{false};
        std::thread reading(
            [&]
            {
                while (input.read_packet())
                {
                }
                ended = true;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(ended.load());
        const auto interrupted = Clock::now();
        input.interrupt();
        reading.join();
        EXPECT_LT(Clock::now() - interrupted, std::chrono::seconds(1));
    }
}

// A demuxer's own opens (a playlist's segments) pass the same decision.
TEST_F(Local_input, files_that_a_demuxer_opens_by_itself_are_decided_too)
{
    // A segment's name as the playlist reader takes it.
    const fs::path segment = folder_.path() / "segment.ts";
    ASSERT_EQ(::mkfifo(segment.c_str(), 0600), 0);
    const Writer writer(segment);
    const fs::path playlist = folder_.path() / "list.m3u8";
    std::ofstream(playlist) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" << segment.string()
                            << "\n#EXT-X-ENDLIST\n";
    Captured_log log;
    fx::Input_format_context input(std::make_shared<run::Step_interruption>());
    const auto began = Clock::now();
    const bool opened = input.open(playlist.string(), "hls", "", "in");
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(3));
    if (opened)
    {
        EXPECT_FALSE(input.read_packet());
    }
    EXPECT_TRUE(log.mentions("Refused: '" + segment.string() + "' is a FIFO, which the demuxer would wait for."))
        << testing::PrintToString(log.messages());
}

// The threads of this process.
std::size_t thread_count()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

std::string data_address(const std::string& text)
{
    std::string encoded(AV_BASE64_SIZE(text.size()), '\0');
    av_base64_encode(encoded.data(), static_cast<int>(encoded.size()),
                     reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    encoded.resize(std::strlen(encoded.c_str()));
    return "data:text/plain;base64," + encoded;
}

// A FIFO that no one writes, reached otherwise than as the input's address
// (a filter's file, a concat list's entry in a data: address or beside a
// list, subfile's options with another separator), is refused as the input
// would be: the open ends at once, and no thread stays in the kernel's open
// of the FIFO (before, each held one until a writer came, and the service
// ended on SIGTERM with status 2).
TEST_F(Local_input, a_fifo_reached_through_a_filter_a_list_or_options_is_refused_as_well)
{
    const std::string fifo = fifo_.string();
    const std::string entries = "ffconcat version 1.0\nfile file:" + fifo + "\n";
    const fs::path beside = folder_.path() / "beside.txt";
    std::ofstream(beside) << "ffconcat version 1.0\nfile 'in.fifo'\n";
    const struct
    {
        std::string address, format, options;
        // What the log tells: the FIFO's refusal, or else FFmpeg's own.
        std::string told = "is a FIFO";
    } rows[] = {
        {"movie=filename=" + fifo, "lavfi", ""},
        {"amovie=" + fifo, "lavfi", ""},
        {"testsrc,lut3d=file=" + fifo, "lavfi", ""},
        {"testsrc,drawtext=textfile=" + fifo, "lavfi", ""},
        {data_address(entries), "concat", "safe:0"},
        // Probed, it is no concat list: the format is named to read one.
        {data_address(entries), "", "safe:0", "Format not on whitelist"},
        {beside.string(), "concat", ""},
        {"subfile,|start|0|end|0||:" + fifo, "", ""},
        {"subfile,#start#0##:" + fifo, "mpegts", ""},
    };
    // Each row's input under a name of its own: the log tells a line of one
    // kind once.
    char name = 'a';
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.address);
        const std::string log_name(1, name++);
        const std::size_t threads = thread_count();
        Captured_log log;
        std::atomic<bool> ended{false};
        bool opened = true;
        std::thread opening(
            [&]
            {
                fx::Input_format_context input(std::make_shared<run::Step_interruption>());
                opened = input.open(row.address, row.format, row.options, log_name);
                ended = true;
            });
        const auto began = Clock::now();
        while (!ended && Clock::now() - began < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const bool in_time = ended;
        if (in_time)
            opening.join();
        // An open that waits in the kernel holds its thread.
        const std::size_t after = thread_count();
        // Should the open wait after all, a writer's open and close end it.
        if (!in_time)
        {
            ::close(::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            opening.join();
        }
        EXPECT_TRUE(in_time);
        EXPECT_EQ(after, threads);
        EXPECT_FALSE(opened);
        EXPECT_TRUE(log.mentions(row.told)) << testing::PrintToString(log.messages());
    }
    // A list of regular files is read as before.
    const fs::path clip = ffmpeg::clip("h264.h264");
    const fs::path regular_list = folder_.path() / "regular.txt";
    std::ofstream(regular_list) << "ffconcat version 1.0\nfile '" << clip.string() << "'\n";
    fx::Input_format_context input(std::make_shared<run::Step_interruption>());
    ASSERT_TRUE(input.open(regular_list.string(), "concat", "safe:0", "in"));
    EXPECT_TRUE(input.read_packet());
}

// Every input reaches FFmpeg's open after the decision, and every context
// FFmpeg opens inputs with decides its demuxer's own opens.
TEST(Local_input_source, the_open_of_an_input_follows_the_decision)
{
    const std::string input =
        file_text(fs::path(KELDO_TEST_SOURCE_DIR) / "sdk/src/keldo/ext/ffmpeg/input_format_context.cpp");
    const auto open = input.find("avformat_open_input(");
    ASSERT_NE(open, std::string::npos);
    EXPECT_LT(input.find("resolve_local_input("), open);
    EXPECT_LT(input.find("decide_nested_inputs("), open);
    EXPECT_NE(input.find("avformat_open_input(&context, local.address"), std::string::npos);
}

} // namespace
} // namespace keldo::test
