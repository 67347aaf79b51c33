// The interpipe link with the build's interpipe stand-in: the sink side's
// trace lines, caps and waiting queue, its buffers over the messages' own
// bytes, and the messages that the source side makes of samples.
#include "keldo/ext/gst/interpipe/interpipe.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include "support/captured_log.h"
#include "support/component/launched_pipeline.h"
#include "support/data/video_metadata.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

using keldo::ext::gst::interpipe::Interpipe;
namespace pbc = keldo::pb::container::v1;
using M = pbc::data::MediaCodecProperties;

// Each item's buffer has the size of a square I420 frame: width 8 gives 8 * 8 * 3 / 2 = 96 bytes.
// With buffer false the item exists but its buffer is never set, which differs from data_items 0,
// where there is no item at all.
Interpipe::Message message_of(int data_items, bool metadata, std::int32_t codec_id = M::CODEC_ID_RAWVIDEO,
                              std::uint32_t width = 8, bool buffer = true)
{
    auto base_type = std::make_shared<pbc::BaseType>();
    for (int i = 0; i < data_items; ++i)
    {
        auto& item = *base_type->add_data();
        if (buffer)
            item.set_buffer(std::string(width * width * 3 / 2, '\x40'));
        if (metadata)
            describe_video(item, codec_id, width, width);
    }
    return std::make_shared<keldo::cmp::msg::Base_type_safe>(base_type);
}

// Polled by the tests, so it never waits: a missing appsrc or a state other than PLAYING is simply
// false. The name lookup returns a reference, hence the unref before returning.
bool appsrc_playing(const Interpipe& link)
{
    GstElement* appsrc = gst_bin_get_by_name(GST_BIN(link.pipeline()), "_appsrc");
    if (!appsrc)
        return false;
    GstState state = GST_STATE_NULL;
    gst_element_get_state(appsrc, &state, nullptr, 0);
    gst_object_unref(appsrc);
    return state == GST_STATE_PLAYING;
}

// Emitting the signal by hand runs the link's handlers on the calling thread, so the link has
// taken note of it when this returns.
void signal_appsrc(const Interpipe& link, const char* signal)
{
    GstElement* appsrc = gst_bin_get_by_name(GST_BIN(link.pipeline()), "_appsrc");
    ASSERT_TRUE(appsrc);
    // need-data carries a length argument and enough-data has none; the variadic emit reads
    // whatever the signal declares, so the two calls can't be merged.
    if (std::string(signal) == "need-data")
        g_signal_emit_by_name(appsrc, signal, 0u);
    else
        g_signal_emit_by_name(appsrc, signal);
    gst_object_unref(appsrc);
}

class Interpipe_link : public testing::Test
{
  protected:
    void SetUp() override { load_interpipe_stand_in(); }

    // A started sink side whose appsrc plays.
    std::unique_ptr<Interpipe> playing_sink_link(const std::string& name)
    {
        // The wait is needed because push() refuses messages until the appsrc plays. A helper that
        // returns a value can't use ASSERT, so a timeout is recorded and the test goes on.
        auto link = std::make_unique<Interpipe>(Interpipe::sink_side, name, "1", 0);
        link->start();
        EXPECT_TRUE(wait_until([&] { return appsrc_playing(*link); }));
        return link;
    }
};

// The cases share one link and their order matters: the first three leave it without caps, the
// fourth sets them, and the last three show what changes once they are set.
TEST_F(Interpipe_link, the_sink_side_traces_why_it_drops_a_message_and_takes_caps_once)
{
    Captured_log trace(keldo::log::Severity::Debug);
    // Never started, so its pipeline has no appsrc to push to.
    Interpipe unbuilt(Interpipe::sink_side, "unbuilt", "1", 0);
    EXPECT_FALSE(unbuilt.push(message_of(1, true)));
    EXPECT_EQ(trace.take("Interpipe: "), "No appsrc\n");

    const auto link = playing_sink_link("traced");
    struct Case
    {
        const char* what;
        Interpipe::Message message;
        std::string output;
        bool admitted;
    };
    // Until caps are set, a message needs an item, metadata and a known codec to get in.
    // Afterwards metadata is no longer looked at, so a width of 16 or no metadata at all passes
    // without a trace line, while an item without a buffer is still refused.
    const std::vector<Case> cases = {
        {"no data", message_of(0, false), "NO DATA\nGot no caps\n", false},
        {"no metadata", message_of(1, false), "NO META DATA\nGot no caps\n", false},
        {"unknown codec", message_of(1, true, M::CODEC_ID_DIRAC), "No caps found\nGot no caps\n", false},
        {"caps", message_of(1, true, M::CODEC_ID_RAWVIDEO, 8),
         "CAPS: video/x-raw, width=(int)8, height=(int)8", true},
        {"no buffer", message_of(1, true, M::CODEC_ID_RAWVIDEO, 8, false), "NO DATA\n", false},
        {"other sizes", message_of(1, true, M::CODEC_ID_RAWVIDEO, 16), "", true},
        {"no metadata once caps are set", message_of(1, false), "", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(link->push(c.message), c.admitted);
        const std::string output = trace.take("Interpipe: ");
        // Only the start is compared, since the caps line goes on with more fields after the
        // height. An empty expectation would match anything that way, so the next check demands
        // that both are empty or neither is.
        EXPECT_EQ(output.substr(0, c.output.size()), c.output);
        EXPECT_TRUE(c.output.empty() == output.empty()) << output;
    }

    gst_element_set_state(link->pipeline(), GST_STATE_PAUSED);
    // Waits up to five seconds for the change to settle; a push during the change could still find
    // the appsrc playing.
    gst_element_get_state(link->pipeline(), nullptr, nullptr, 5 * GST_SECOND);
    EXPECT_FALSE(link->push(message_of(1, true)));
    EXPECT_EQ(trace.take("Interpipe: "), "Not state playing\n");
}

TEST_F(Interpipe_link, caps_stay_until_teardown_and_are_taken_anew_after_a_restart)
{
    Captured_log trace(keldo::log::Severity::Debug);
    const auto link = playing_sink_link("recapped");
    EXPECT_TRUE(link->push(message_of(1, true, M::CODEC_ID_RAWVIDEO, 8)));
    // The trailing comma pins the whole number, so a width of 80 would not match.
    EXPECT_NE(trace.take("Interpipe: ").find("width=(int)8,"), std::string::npos);
    EXPECT_TRUE(link->push(message_of(1, true, M::CODEC_ID_RAWVIDEO, 16)));
    EXPECT_EQ(trace.take("Interpipe: "), "");

    // Stopping tears the pipeline down and the caps go with it. The same object, started again,
    // therefore takes 16 from the next message, although it ignored that width a moment ago.
    link->stop();
    link->start();
    ASSERT_TRUE(wait_until([&] { return appsrc_playing(*link); }));
    EXPECT_TRUE(link->push(message_of(1, true, M::CODEC_ID_RAWVIDEO, 16)));
    EXPECT_NE(trace.take("Interpipe: ").find("width=(int)16,"), std::string::npos);
}

TEST_F(Interpipe_link, at_most_120_messages_wait_with_one_warning_and_one_info_per_episode)
{
    const auto link = playing_sink_link("bounded");
    // Uses up the appsrc's initial demand, so that only the signals emitted below decide whether
    // the link sends or holds back.
    ASSERT_TRUE(link->push(message_of(1, true)));
    // The appsrc asks for more once it has passed that buffer on; nothing
    // reaches it afterwards until the test says it wants data.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Captured_log log;
    const auto count = [&](const std::string& text)
    {
        const auto messages = log.messages();
        return std::count(messages.begin(), messages.end(), text);
    };
    // From here messages wait in the link: 120 are admitted, the next 5 are refused, and those 5
    // refusals share one warning.
    signal_appsrc(*link, "enough-data");
    for (std::size_t i = 0; i < Interpipe::waiting_limit; ++i)
        EXPECT_TRUE(link->push(message_of(1, true)));
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(link->push(message_of(1, true)));
    EXPECT_EQ(link->waiting(), Interpipe::waiting_limit);
    EXPECT_EQ(count("Dropping frames, queue is full"), 1);

    // Wanted again: each push sends the oldest, so the backlog stays as long.
    signal_appsrc(*link, "need-data");
    // The queue still holds 120 when this message arrives, so it is dropped; the same call then
    // sends the oldest, which leaves 119. Each later push adds one and sends one, so the length
    // stays at 119 and never reaches the limit again, hence no second warning.
    EXPECT_FALSE(link->push(message_of(1, true)));
    EXPECT_EQ(link->waiting(), Interpipe::waiting_limit - 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(link->push(message_of(1, true)));
    EXPECT_EQ(link->waiting(), Interpipe::waiting_limit - 1);
    EXPECT_EQ(count("Queue caught up"), 1);
    EXPECT_EQ(count("Dropping frames, queue is full"), 1);
}

TEST_F(Interpipe_link, the_sink_side_hands_the_message_bytes_themselves_to_the_node)
{
    // The link named "bytes" feeds the node "bytes_sink". The listener starts before the link
    // pushes, so it is there for the only sample, and sync=false hands that sample over without
    // waiting for the clock.
    Launched_pipeline listener(
        "interpipesrc listen-to=bytes_sink is-live=true ! appsink name=out sync=false");
    listener.start();
    const auto link = playing_sink_link("bytes");
    const auto message = message_of(1, true);
    ASSERT_TRUE(link->push(message));
    GstSample* sample = listener.pull();
    ASSERT_TRUE(sample);
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ));
    // Equal contents would not prove anything about copying, so the addresses are compared. The
    // test's own message pointer keeps the bytes in place meanwhile.
    EXPECT_EQ(static_cast<const void*>(map.data),
              static_cast<const void*>(message->read()->data(0).buffer().data()));
    gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
    gst_sample_unref(sample);
}

// The interpipe streamer pushes its first input once its source link
// listens: from then on a sample sent into the node is not lost.
TEST_F(Interpipe_link, once_the_source_side_listens_the_first_sample_sent_arrives)
{
    Launched_pipeline node("appsrc name=in format=time ! interpipesink name=first_src");
    node.set_state(GST_STATE_PLAYING);
    // Shares the name "first" with the source side and is started too, to show that listening()
    // stays false on a sink side even when it runs.
    Interpipe sink(Interpipe::sink_side, "first", "1", 0);
    Interpipe link(Interpipe::source_side, "first", "1", 0);
    EXPECT_FALSE(link.listening());
    std::atomic<int> received{0};
    // Connected before start(), so no message can come before the handler is there. The counter is
    // atomic because messages need not arrive on the test's thread.
    link.message_signal.connect([&](const Interpipe::Message&) { ++received; });
    sink.start();
    link.start();
    ASSERT_TRUE(wait_until([&] { return link.listening(); }));
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 16, nullptr);
    // Stamped with the current running time, the buffer is due at once.
    GST_BUFFER_PTS(buffer) = node.running_time();
    node.push(buffer);
    EXPECT_TRUE(wait_until([&] { return received.load() == 1; }));
    EXPECT_FALSE(sink.listening()) << "the sink side has no interpipesrc";
    link.stop();
    sink.stop();
    EXPECT_FALSE(link.listening());
}

// Runs once with caps on the appsrc and once without: a message is made either way, and only the
// codec in its metadata depends on the caps.
TEST_F(Interpipe_link, the_source_side_makes_a_message_of_every_sample)
{
    struct Case
    {
        const char* caps;
        bool metadata;
    };
    for (const Case c :
         {Case{"video/x-raw,format=I420,width=8,height=8,framerate=30/1", true}, Case{"", false}})
    {
        SCOPED_TRACE(c.caps);
        const std::string name = c.metadata ? "described" : "bare";
        Launched_pipeline node("appsrc name=in format=time " +
                               (c.metadata ? std::string("caps=") + c.caps + " " : std::string()) +
                               "! interpipesink name=" + name + "_src");
        node.set_state(GST_STATE_PLAYING);
        Interpipe link(Interpipe::source_side, name, "1,2,3", 0);
        std::mutex mutex;
        std::vector<Interpipe::Message> received;
        link.message_signal.connect(
            [&](const Interpipe::Message& message)
            {
                const std::lock_guard<std::mutex> lock(mutex);
                received.push_back(message);
            });
        link.start();
        // Pushed until the link listens, each due at once.
        ASSERT_TRUE(wait_until(
            [&]
            {
                // 96 bytes is one 8x8 I420 frame, which fits the caps of the first case.
                GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 96, nullptr);
                gst_buffer_memset(buffer, 0, 0x33, 96);
                GST_BUFFER_PTS(buffer) = node.running_time();
                node.push(buffer);
                // Sleeps before taking the lock, so the handler can store a message in the
                // meantime.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                const std::lock_guard<std::mutex> lock(mutex);
                return !received.empty();
            }));
        // received is read without the mutex from here on, which relies on no message being
        // delivered after stop().
        link.stop();
        const auto message = received.front()->read();
        EXPECT_EQ(message->sourceid(), name);
        ASSERT_EQ(message->coordinates_size(), 1);
        EXPECT_EQ(message->coordinates(0).GetExtension(pbc::coordinates::Time::coordinate).format(),
                  pbc::coordinates::Time::UtcEpoch);
        ASSERT_EQ(message->data_size(), 1);
        const auto& data = message->data(0);
        EXPECT_EQ(data.buffer(), std::string(96, '\x33'));
        ASSERT_EQ(data.streamindices_size(), 1);
        // The index text given to the constructor arrives as one entry; it is not split at the
        // commas.
        EXPECT_EQ(data.streamindices(0), "1,2,3");
        ASSERT_EQ(data.coordinates_size(), 3);
        std::vector<int> formats;
        std::vector<std::uint64_t> stamps;
        for (const auto& coordinate : data.coordinates())
        {
            const auto& time = coordinate.GetExtension(pbc::coordinates::Time::coordinate);
            formats.push_back(time.format());
            stamps.push_back(time.stamp());
            EXPECT_FALSE(coordinate.systemcoordinate());
        }
        EXPECT_EQ(formats, (std::vector<int>{pbc::coordinates::Time::UtcEpoch, pbc::coordinates::Time::Pts,
                                             pbc::coordinates::Time::Dts}));
        // The buffers carry a PTS but no DTS, so the third stamp repeats the second.
        EXPECT_EQ(stamps[2], stamps[1]) << "no decoding time: the presentation time";
        // The item and the message share one UTC stamp; a second clock reading could differ from
        // the first.
        EXPECT_EQ(stamps[0],
                  message->coordinates(0).GetExtension(pbc::coordinates::Time::coordinate).stamp());
        ASSERT_TRUE(data.has_metadata());
        // Metadata is present even without caps; only its codec part is then missing.
        EXPECT_EQ(data.metadata().has_codec(), c.metadata);
    }
}

} // namespace
} // namespace keldo::test
