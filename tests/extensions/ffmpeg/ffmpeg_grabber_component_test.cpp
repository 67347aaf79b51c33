// The Media Grabber driven by "sync" (one grab step per sync message) on
// clips that ffmpeg makes: streams to outputs by the Stream Index, counts
// from 1, a folder played file after file, Annex B video, decoded frames,
// pacing to the media's clock, and the refused lavfi graphs; and running on
// its own at the end of its input.
#include "ffmpeg_fixture.h"

#include "support/captured_log.h"
#include "support/data/ffmpeg_media.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace
{
using namespace keldo::test::ffmpeg;
using keldo::test::Captured_log;
using keldo::test::Temporary_folder;
namespace fs = std::filesystem;

// The container stays empty because the tests only need its arrival on "sync" to cause a step.
std::shared_ptr<pbc::BaseType> tick()
{
    return std::make_shared<pbc::BaseType>();
}

// Takes the first Count stamp of the item. An item without one gives 0, which no expected count
// equals since counting starts at 1, so a missing stamp fails the comparison.
std::uint64_t count_of(const pbd::Data& item)
{
    const auto counts = stamps(item.coordinates(), Time::Count);
    return counts.empty() ? 0 : counts.front();
}

// The number of packets of each of the clip's first three streams.
std::vector<std::size_t> routed_count(const fs::path& path)
{
    // There are three slots whatever the clip holds: a missing stream, or a clip that cannot be
    // opened, leaves zeros.
    std::vector<std::size_t> counts(3, 0);
    const auto input = open_input(path);
    keldo::ext::ffmpeg::Packet_pointer packet(av_packet_alloc());
    while (input && av_read_frame(input.get(), packet.get()) >= 0)
    {
        // Packets of a fourth or later stream are still read and released, but have no slot to be
        // counted in.
        if (packet->stream_index < 3)
            ++counts[static_cast<std::size_t>(packet->stream_index)];
        // Each successful read gives the packet a new reference to its data, so the old one is
        // released before the next read; otherwise every packet's buffer would leak.
        av_packet_unref(packet.get());
    }
    return counts;
}

// Connecting "sync" puts the steps under the test's control. The last test needs the opposite and
// so uses a component without that pipe.
class Grabber : public Connected_component
{
  public:
    explicit Grabber(const std::vector<std::pair<std::string, keldo::cmp::Property_value>>& values)
        : Connected_component(grabber_type, {"sync"}, values)
    {
    }
    // The result of receive is ignored on purpose: tests send more ticks than the clip has
    // packets, and those past the end need not succeed.
    void steps(int n)
    {
        for (int i = 0; i < n; ++i)
            receive("sync", tick());
    }
    // The returned pointers refer to messages held in kept_, so they must not outlive this object.
    // Another call for the same pipe replaces that pipe's list; take the pointers again after it.
    std::vector<const pbc::BaseType*> sent(const std::string& pipe)
    {
        kept_[pipe] = outputs->on(pipe);
        std::vector<const pbc::BaseType*> containers;
        for (const auto& message : kept_[pipe])
            containers.push_back(&keldo::test::container_of(message));
        return containers;
    }

  private:
    // Keyed by pipe, so that reading one output leaves the messages kept for the others in place.
    std::map<std::string, std::vector<keldo::cmp::Component::Input_message>> kept_;
};

TEST(Media_grabber, sends_each_stream_on_the_output_of_its_stream_index_counting_from_one)
{
    const struct
    {
        std::string stream_index;
        // A name's place is the stream's number and also picks the output. In "1,,3" the empty
        // entry is skipped, not given to stream 1: stream 0 is named "1" on output_1, stream 1 is
        // named "3" on output_2, and stream 2 is dropped.
        std::vector<std::string> names; // of streams 0, 1, 2 ("" = dropped)
    } cases[] = {
        {"1,2,3,4", {"1", "2", "3"}},
        {"1,,3", {"1", "3", ""}},
        {"7", {"7", "", ""}},
    };
    const auto path = clip("three.mkv");
    // The expected sizes are read from the clip itself, so they follow it if the clip changes.
    const auto reference = routed_count(path);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stream_index);
        Grabber grabber({{"input_id", path.string()}, {"stream_index", c.stream_index}});
        ASSERT_TRUE(grabber.started);
        // A step gives at most one message, so 400 must stay above the packets of all the streams
        // together, or the exact sizes below cannot be reached.
        grabber.steps(400);
        for (int stream = 0; stream < 3; ++stream)
        {
            const auto sent = grabber.sent("output_" + std::to_string(stream + 1));
            if (c.names[static_cast<std::size_t>(stream)].empty())
            {
                EXPECT_TRUE(sent.empty()) << stream;
                continue;
            }
            ASSERT_EQ(sent.size(), reference[static_cast<std::size_t>(stream)]) << stream;
            for (std::size_t i = 0; i < sent.size(); ++i)
            {
                const auto& item = sent[i]->data(0);
                ASSERT_EQ(item.streamindices_size(), 1);
                EXPECT_EQ(item.streamindices(0), c.names[static_cast<std::size_t>(stream)]);
                // Each output has its own counter: the first message on every output is 1, however
                // the streams are interleaved.
                EXPECT_EQ(count_of(item), i + 1);
            }
        }
        // No case gives this output a stream: the fourth entry of "1,2,3,4" has none to name.
        EXPECT_TRUE(grabber.sent("output_4").empty());
    }
}

TEST(Media_grabber, gives_at_most_one_message_per_sync_message)
{
    Grabber grabber({{"input_id", clip("paced.mp4").string()}});
    ASSERT_TRUE(grabber.started);
    for (int n : {1, 5, 20})
    {
        // The recorded list only grows, so the messages of this round are the difference between
        // two sizes.
        const auto before = grabber.sent("output_1").size();
        grabber.steps(n);
        EXPECT_LE(grabber.sent("output_1").size() - before, static_cast<std::size_t>(n));
    }
    // 1 + 5 + 20 = 26 steps were made, so up to six of them may have given nothing.
    EXPECT_GE(grabber.sent("output_1").size(), 20u);
}

TEST(Media_grabber, plays_a_folder_file_after_file_in_name_order_and_loops)
{
    Temporary_folder folder;
    // a, b, c with 3, 4 and 5 frames, written in another order.
    for (const auto& [name, frames] : std::vector<std::pair<std::string, int>>{{"c", 5}, {"a", 3}, {"b", 4}})
        ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=64x48:rate=25 "
                               "-frames:v " +
                               std::to_string(frames) + " -c:v mjpeg '" +
                               (folder.path() / (name + ".avi")).string() + "'")
                                  .c_str()),
                  0);
    for (const bool loop : {false, true})
    {
        SCOPED_TRACE(loop);
        Grabber grabber({{"input_id", folder.path().string()}, {"loop_id", loop}});
        ASSERT_TRUE(grabber.started);
        // One pass over the folder is 3 + 4 + 5 = 12 frames. Sixty steps are enough for several
        // passes, with room for steps that send nothing.
        grabber.steps(60);
        const auto sent = grabber.sent("output_1");
        if (!loop)
        {
            EXPECT_EQ(sent.size(), 12u);
        }
        else
        {
            // More than two passes of 12, so playing has started over at least twice.
            EXPECT_GT(sent.size(), 24u);
        }
        // The counter runs on across the files.
        for (std::size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(count_of(sent[i]->data(0)), i + 1);
    }
}

TEST(Media_grabber, sends_h264_as_annexb_and_decodes_when_asked)
{
    const auto path = clip("h264.mp4");
    {
        Grabber grabber({{"input_id", "\"" + path.string() + "\""}}); // a quoted input
        ASSERT_TRUE(grabber.started);
        grabber.steps(40);
        const auto sent = grabber.sent("output_1");
        ASSERT_EQ(sent.size(), 12u);
        for (const auto* message : sent)
        {
            const auto& bytes = message->data(0).buffer();
            ASSERT_GE(bytes.size(), 4u);
            // The length is given because the start code begins with zero bytes, at which a string
            // comparison would stop. An mp4 file stores the size of each unit there instead.
            EXPECT_EQ(std::memcmp(bytes.data(), "\0\0\0\1", 4), 0);
        }
    }
    {
        Grabber grabber({{"input_id", path.string()}, {"decode_id", true}});
        ASSERT_TRUE(grabber.started);
        grabber.steps(40);
        const auto sent = grabber.sent("output_1");
        // No exact number is asked of decoded frames, only that there are some; the loop below
        // would pass on an empty list.
        ASSERT_FALSE(sent.empty());
        for (const auto* message : sent)
            EXPECT_EQ(media_of(message->data(0)).codecid(), pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO);
    }
}

TEST(Media_grabber, refuses_lavfi_graphs_that_load_code_or_take_commands_and_opens_movie)
{
    const struct
    {
        std::string graph;
        bool opens;
        std::string refused; // named in the refusal
    } cases[] = {
        {"frei0r_src=size=64x48:filter_name=partik0l", false, "frei0r_src"},
        {"testsrc=size=64x48,zmq", false, "zmq"},
        // Outside the filters that an input graph may use.
        {"testsrc=size=64x48,format=rgb24,vidstabtransform", false, "vidstabtransform"},
        {"movie=" + clip("mjpeg.avi").string(), true, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.graph);
        // The log must exist before the grabber, whose constructor already runs the initialize
        // that logs the refusal.
        Captured_log log;
        Grabber grabber({{"input_id", c.graph}, {"format_id", std::string("lavfi")}});
        EXPECT_EQ(grabber.initialized, c.opens) << log_text(log);
        if (!c.opens)
        {
            EXPECT_TRUE(log.mentions(c.refused)) << log_text(log);
        }
    }
}

TEST(Media_grabber, fails_initialize_for_a_missing_input)
{
    Captured_log log;
    Grabber grabber({{"input_id", std::string("/nonexistent/clip.mp4")}});
    EXPECT_FALSE(grabber.initialized);
}

TEST(Media_grabber, holds_packets_to_the_media_clock_when_real_time_is_asked)
{
    using Clock = std::chrono::steady_clock;
    // paced.mp4 holds B-frames, so its first decoding time is below 0.
    const struct
    {
        bool realtime;
        std::string options;
        int packets;
        // The time runs from the first packet, so packet 100 is due 99 frame intervals later: 99 /
        // 25 = 3.96 s. A 0 means no pacing is expected.
        double seconds; // the time of the last packet's decoding time
    } cases[] = {
        {true, "", 100, 99 / 25.0},
        {false, "realtime_note:1", 26, 25 / 25.0}, // any option text naming it
        {false, "", 100, 0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.options + (c.realtime ? " realtime" : ""));
        Grabber grabber({{"input_id", clip("paced.mp4").string()},
                         {"realtime_id", c.realtime},
                         {"options_id", c.options}});
        ASSERT_TRUE(grabber.started);
        // Started after the grabber is built, so opening the clip is not counted.
        const auto begin = Clock::now();
        grabber.steps(c.packets);
        const double taken = std::chrono::duration<double>(Clock::now() - begin).count();
        EXPECT_EQ(grabber.sent("output_1").size(), static_cast<std::size_t>(c.packets));
        if (c.seconds > 0)
        {
            // Ten percent either way: 3.96 s accepts about 3.56 to 4.36 s.
            EXPECT_NEAR(taken, c.seconds, c.seconds * 0.1);
        }
        else
        {
            // Paced, these 100 packets would take almost four seconds.
            EXPECT_LT(taken, 1.0);
        }
    }
}

// User and system time of the whole process, all threads included, so the test's own work counts
// too.
double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::size_t end_lines(const Captured_log& log)
{
    std::size_t n = 0;
    // A message adds one however often it holds the text.
    for (const auto& message : log.messages())
        n += message.find("Reached end of file.") != std::string::npos;
    return n;
}

TEST(Media_grabber, rests_between_steps_at_the_end_of_its_input_and_stops_at_once)
{
    // Loading happens once per program, so it must come before the debug level is set, or it would
    // replace that level.
    ffmpeg_factory(); // loading the extension sets FFmpeg's log level
    Ffmpeg_log_level debug(AV_LOG_DEBUG);
    Captured_log log;
    // Nothing on "sync": the grabber's start runs its steps on their own.
    keldo::test::Running_component grabber(ffmpeg_factory(), grabber_type,
                                           {{"input_id", clip("mjpeg.avi").string()}});
    ASSERT_TRUE(grabber.started);

    // The measurement must begin only once the grabber has reached the end, or reading the clip
    // would count as resting.
    ASSERT_TRUE(keldo::test::wait_until([&] { return end_lines(log) > 0; }, std::chrono::seconds(10)))
        << grabber.outputs->on("output_1").size() << log_text(log);
    EXPECT_EQ(grabber.outputs->on("output_1").size(), 4u);
    const auto lines_before = end_lines(log);
    const double cpu_before = cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpu = cpu_seconds() - cpu_before;
    const auto lines = end_lines(log) - lines_before;
    // One line per step, a step every 100 ms.
    EXPECT_GE(lines, 15u);
    EXPECT_LE(lines, 21u);
    // A tenth of one core over the two seconds; a loop that never rested would use close to 2 s.
    EXPECT_LT(cpu, 0.2);

    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_TRUE(grabber.component->stop_component());
    // Stopping must not wait for long, even when it falls within a rest.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(300));
}

} // namespace
