/*
 * Plays recordings from temporary folders through Filewriter_source_adapter and checks what comes
 * out, when, and what the adapter reports about itself. Playing runs an adapter on a thread of its
 * own, and a Timed_sink notes the id and arrival time of each message. After its start the adapter
 * emits a preview without needing a clock value; a seek followed by a clock value then starts the
 * real playback. The sink never forgets an arrival, so playback tests wait for the preview first
 * and count everything later on top of it. The last test leaves the threads to a Runnable_manager
 * and the shared pool instead.
 */
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/document.h"
#include "keldo/lyr/prs/message.h"
#include "keldo/lyr/prs/runnable/filewriter_source_adapter.h"
#include "keldo/lyr/prs/runnable_manager.h"

#include "support/data/recording_files.h"
#include "support/data/written_recording.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
namespace prs = keldo::lyr::prs;
namespace pbc = keldo::pb::container::v1;
using keldo::test::stamped_message;
using keldo::test::Temporary_folder;
using keldo::test::wait_until;
using prs::runnable::Filewriter_source_adapter;
using Steady = std::chrono::steady_clock;

// 2026-01-01 00:00 UTC in microseconds since 1970.
constexpr std::int64_t t0 = 1767225600LL * 1000000;

// The clock side takes boost times while seek and intervals take chrono times. This helper and
// to_system both count from 1970, so the same micros value names the same instant on either side.
boost::posix_time::ptime to_ptime(std::int64_t micros)
{
    return boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1)) +
           boost::posix_time::microseconds(micros);
}

prs::Seekable::Time to_system(std::int64_t micros)
{
    return prs::Seekable::Time(std::chrono::microseconds(micros));
}

// Messages are pushed on the playing thread while the test thread polls, so access to arrivals_
// goes through the mutex.
class Timed_sink : public prs::Sink_push<prs::Safe_message>
{
  public:
    struct Arrival
    {
        std::string id;
        Steady::time_point at;
    };
    void push(prs::Source_push<prs::Safe_message>*, const prs::Safe_message& message) override
    {
        const auto container = message->read();
        const std::lock_guard<std::mutex> lock(mutex_);
        // The time is taken under the lock, so the times never decrease along the vector and its
        // order is the order of arrival.
        arrivals_.push_back({container->sourceid(), Steady::now()});
    }
    // Hands out a copy, so a caller can walk or index it without the lock while more messages come
    // in.
    std::vector<Arrival> arrivals() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }
    // Takes no lock of its own: arrivals() locks the mutex already, and locking a std::mutex twice
    // on one thread is undefined.
    std::vector<std::string> ids() const
    {
        std::vector<std::string> ids;
        for (const auto& arrival : arrivals())
            ids.push_back(arrival.id);
        return ids;
    }
    std::size_t count() const { return arrivals().size(); }

  private:
    mutable std::mutex mutex_;
    std::vector<Arrival> arrivals_;
};

// The folder is appended to a prefix that ends in a slash, so an absolute folder gives a double
// slash: "/data/rec" becomes "keldo:/location//data/rec". A null directory leaves the
// recording_directory option out altogether, which is a case of its own in the tests.
prs::runnable::Filewriter_source_adapter::Entry location_entry(const fs::path& folder, const std::string& stem,
                                                               const char* directory = nullptr)
{
    Filewriter_source_adapter::Entry entry;
    entry.set_url("keldo:/location/" + folder.string());
    entry.set_name("recordings");
    entry.set_direction(Filewriter_source_adapter::Entry::OUTGOING);
    auto* option = entry.add_options();
    option->set_key("filename_stem");
    option->set_value(stem);
    if (directory)
    {
        auto* only = entry.add_options();
        only->set_key("recording_directory");
        only->set_value(directory);
    }
    return entry;
}

// Messages "<prefix>0".. at t0 + i * gap.
std::vector<std::shared_ptr<pbc::BaseType>> spaced(const std::string& prefix, int count, std::int64_t gap_us)
{
    std::vector<std::shared_ptr<pbc::BaseType>> result;
    for (int i = 0; i < count; ++i)
        result.push_back(
            stamped_message(prefix + std::to_string(i), static_cast<std::uint64_t>(t0 + i * gap_us)));
    return result;
}

// An adapter playing on a thread of its own, connected to a sink.
struct Playing
{
    // The sink is connected, and the adapter muted if asked, before the thread exists. The preview
    // starts with the thread, so a later connect could miss messages and a later mute could let
    // some through.
    Playing(const fs::path& folder, const std::string& stem, bool muted = false, const char* directory = nullptr)
        : adapter(std::make_shared<Filewriter_source_adapter>(location_entry(folder, stem, directory))),
          sink(std::make_shared<Timed_sink>())
    {
        sink->connect(std::static_pointer_cast<prs::Source_push<prs::Safe_message>>(adapter));
        if (muted)
            adapter->mute();
        // The lambda owns a shared pointer of its own, so the adapter outlives start() whatever
        // happens to the member.
        thread = std::thread([adapter = adapter] { adapter->start(); });
    }
    ~Playing()
    {
        // The adapter is a blocking runnable, so stop() has to come before join() or the join
        // could wait for ever. As this sits in the destructor, it also runs when a failed ASSERT
        // leaves the test early; destroying a thread that is still joinable would end the whole
        // program.
        adapter->stop();
        thread.join();
    }
    // A first clock value after the clock's time or speed was set.
    void clock(std::int64_t time, std::int32_t numerator, std::int32_t denominator)
    {
        prs::Clock_info info;
        info.time = to_ptime(time);
        info.speed_numerator = numerator;
        info.speed_denominator = denominator;
        // Integer division: 1/2 gives 0, the same as the paused 0/1, so only numerator and
        // denominator together tell half speed from a pause. The denominator must not be 0.
        info.speed_quotient = numerator / denominator;
        // Takes the place of a running clock: the value goes straight in from the test's thread,
        // with no source named.
        adapter->push(nullptr, info);
    }

    std::shared_ptr<Filewriter_source_adapter> adapter;
    std::shared_ptr<Timed_sink> sink;
    std::thread thread;
};

// Positive when b arrived after a, so the earlier arrival goes first.
double seconds_between(const Timed_sink::Arrival& a, const Timed_sink::Arrival& b)
{
    return std::chrono::duration<double>(b.at - a.at).count();
}

// A recording location needs a URL that starts with the prefix and holds it only once, and at
// least one filename_stem. The path after the prefix may be empty and further stems do no harm.
TEST(Disk_source, entry_test_and_document)
{
    const struct
    {
        std::string url;
        std::vector<std::string> stems;
        bool location;
    } cases[] = {
        {"keldo:/location//data/rec", {"cam"}, true},
        {"keldo:/location/", {"cam", "other"}, true},
        {"keldo:/location/a/keldo:/location/b", {"cam"}, false},
        {"x keldo:/location/a", {"cam"}, false},
        {"keldo:/pipe", {"cam"}, false},
        {"keldo:/location/a", {}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        Filewriter_source_adapter::Entry entry;
        entry.set_url(c.url);
        entry.set_name("n");
        entry.set_direction(Filewriter_source_adapter::Entry::OUTGOING);
        for (const auto& stem : c.stems)
        {
            auto* option = entry.add_options();
            option->set_key("filename_stem");
            option->set_value(stem);
        }
        EXPECT_EQ(Filewriter_source_adapter::is_recording_location_entry(entry), c.location);
    }

    // The entry gets two stems, "first" from the helper and then "cam", to show below which of
    // them counts.
    Filewriter_source_adapter::Entry entry = location_entry("/data/rec", "first");
    auto* second = entry.add_options();
    second->set_key("filename_stem");
    second->set_value("cam");
    const auto adapter = std::make_shared<Filewriter_source_adapter>(entry);
    const auto tree = adapter->document()->read();
    // The URL is kept as given, double slash included, while recording.folder further down is the
    // path without the prefix.
    EXPECT_EQ(prs::get(*tree, prs::Document_key::endpoint_url), "keldo:/location//data/rec");
    EXPECT_EQ(prs::get(*tree, prs::Document_key::endpoint_name), "recordings");
    EXPECT_EQ(prs::get(*tree, prs::Document_key::category_entry), "disksource");
    EXPECT_EQ(prs::get(*tree, prs::Document_key::weight), "20");
    // Looks inside the first child of "query", whatever its key is, and reads that child's "no"
    // entry. A get without a default throws if the path is absent.
    EXPECT_EQ(tree->get_child("query").front().second.get<std::string>("no"), "input");
    // The last stem option wins.
    EXPECT_EQ(tree->get<std::string>("recording.folder"), "/data/rec");
    EXPECT_EQ(tree->get<std::string>("recording.filename"), "cam");
    EXPECT_EQ(adapter->id(), prs::get(*tree, prs::Document_key::ids_id));
    // Blocking means that start() keeps its thread, which is why Playing provides one and the pool
    // test counts one per source.
    EXPECT_EQ(adapter->type(), keldo::run::Runnable::blocking);
}

TEST(Disk_source, start_previews_at_most_ten_messages_at_once_and_muted_previews_nothing)
{
    Temporary_folder root;
    keldo::test::write_recording(root.path() / "small" / "1", "cam", spaced("s", 3, 1000000));
    // Twelve messages are two more than a preview emits, so l10 and l11 must stay behind.
    keldo::test::write_recording(root.path() / "large" / "1", "cam", spaced("l", 12, 1000000));
    {
        Playing small(root.path() / "small", "cam");
        ASSERT_TRUE(wait_until([&] { return small.sink->count() == 3; }));
        Playing large(root.path() / "large", "cam");
        ASSERT_TRUE(wait_until([&] { return large.sink->count() == 10; }));
        Playing muted(root.path() / "small", "cam", true);
        // That nothing comes can only be shown by waiting. The same 300 ms give the large
        // recording time to exceed ten messages, if it were going to.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(muted.sink->count(), 0u);
        EXPECT_EQ(small.sink->ids(), (std::vector<std::string>{"s0", "s1", "s2"}));
        EXPECT_EQ(large.sink->count(), 10u);
        EXPECT_EQ(large.sink->ids().back(), "l9");
    }
}

// "recording_directory" names the one directory of the location to read
// ("." the location itself); without it, or with "*", every directory
// directly inside the location is read, and a file in the location itself
// is not.
TEST(Disk_source, the_recording_directory_option_chooses_what_is_read)
{
    Temporary_folder root;
    keldo::test::write_recording(root.path(), "cam", spaced("top", 2, 1000000));
    keldo::test::write_recording(root.path() / "1", "cam", spaced("one", 3, 1000000));
    // Lies two levels below the location, so neither the default nor "*" finds it; only the
    // explicit "2/deep" does.
    keldo::test::write_recording(root.path() / "2" / "deep", "cam", spaced("deep", 1, 1000000));
    const struct
    {
        const char* directory;
        std::vector<std::string> ids;
    } cases[] = {
        {nullptr, {"one0", "one1", "one2"}},
        {"*", {"one0", "one1", "one2"}},
        {".", {"top0", "top1"}},
        {"1", {"one0", "one1", "one2"}},
        {"2/deep", {"deep0"}},
    };
    for (const auto& c : cases)
    {
        // A null pointer cannot be made into trace text, so the case without the option is shown
        // as "none".
        SCOPED_TRACE(c.directory ? c.directory : "none");
        Playing playing(root.path(), "cam", false, c.directory);
        // Waits for at least the expected number, not exactly it: if too many messages arrive, the
        // comparison of ids below shows which ones instead of the wait timing out.
        ASSERT_TRUE(wait_until([&] { return playing.sink->count() >= c.ids.size(); }));
        // Nothing else follows the preview.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(playing.sink->ids(), c.ids);
    }
}

// A period runs from the first to the last message of its recording, so the recording with the
// single message "b" begins and ends at the same instant.
TEST(Disk_source, intervals_give_one_period_per_recording)
{
    Temporary_folder root;
    keldo::test::write_recording(root.path() / "1", "cam", spaced("a", 2, 1000000));
    keldo::test::write_recording(root.path() / "2", "cam",
                                 {stamped_message("b", static_cast<std::uint64_t>(t0 + 10000000))});
    Playing playing(root.path(), "cam");
    // The preview holds 2 + 1 messages, so its end shows that both recordings have been found
    // before the periods are asked for.
    ASSERT_TRUE(wait_until([&] { return playing.sink->count() == 3; }));
    const auto intervals = playing.adapter->intervals();
    ASSERT_EQ(intervals.size(), 2u);
    EXPECT_EQ(intervals[0].begin, to_system(t0));
    EXPECT_EQ(intervals[0].end, to_system(t0 + 1000000));
    EXPECT_EQ(intervals[1].begin, to_system(t0 + 10000000));
    EXPECT_EQ(intervals[1].end, to_system(t0 + 10000000));
}

// Three messages 400 ms apart played from their start at three speeds: the
// pauses scale with the speed (800 ms at 1/2, 400 ms at 1/1, 200 ms at 2/1).
TEST(Disk_source, plays_at_the_clock_speed_after_a_seek)
{
    Temporary_folder root;
    keldo::test::write_recording(root.path() / "1", "cam", spaced("m", 3, 400000));
    const struct
    {
        std::int32_t numerator;
        std::int32_t denominator;
        // Two pauses make nominal spans of 1.6 s, 0.8 s and 0.4 s, and each bound lies an eighth
        // below. There is no upper bound, so a slow machine does not fail the case; the comparison
        // of the spans after the loop covers the other direction.
        double least_span; // seconds from the first to the third message
    } cases[] = {{1, 2, 1.4}, {1, 1, 0.7}, {2, 1, 0.35}};
    std::vector<double> spans;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator));
        Playing playing(root.path(), "cam");
        ASSERT_TRUE(wait_until([&] { return playing.sink->count() == 3; }));
        // The seek brings playback back to m0 and the clock value sets it going. In the other
        // order the clock value would meet the position the preview left behind.
        playing.adapter->seek(to_system(t0));
        playing.clock(t0, c.numerator, c.denominator);
        ASSERT_TRUE(wait_until([&] { return playing.sink->count() == 6; }));
        const auto arrivals = playing.sink->arrivals();
        EXPECT_EQ(playing.sink->ids(), (std::vector<std::string>{"m0", "m1", "m2", "m0", "m1", "m2"}));
        // Arrivals 0 to 2 are the preview, so 3 and 5 are the first and third message of the timed
        // playback.
        const double span = seconds_between(arrivals[3], arrivals[5]);
        EXPECT_GE(span, c.least_span);
        spans.push_back(span);
        // The end of the recording: nothing more comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(playing.sink->count(), 6u);
    }
    // The slower the clock, the longer the same three messages must take.
    EXPECT_GT(spans[0], spans[1]);
    EXPECT_GT(spans[1], spans[2]);
}

TEST(Disk_source, no_pause_lasts_longer_than_a_second_and_a_paused_clock_emits_nothing)
{
    Temporary_folder root;
    keldo::test::write_recording(root.path() / "1", "cam", spaced("m", 3, 5000000));
    Playing playing(root.path(), "cam");
    ASSERT_TRUE(wait_until([&] { return playing.sink->count() == 3; }));
    playing.adapter->seek(to_system(t0));
    // Paused at the first message: it is due, the others wait.
    playing.clock(t0, 0, 1);
    ASSERT_TRUE(wait_until([&] { return playing.sink->count() == 4; }));
    // Longer than the one second limit on a pause: a source that let the next message go after its
    // longest pause, without looking at the speed, would be caught here.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(playing.sink->count(), 4u);

    playing.clock(t0, 1, 1);
    ASSERT_TRUE(wait_until([&] { return playing.sink->count() == 6; }));
    const auto arrivals = playing.sink->arrivals();
    // Recorded 5 s apart, played about 1 s apart.
    for (std::size_t i = 4; i < 6; ++i)
    {
        // For i = 4 the pause runs from m0, which came out before the 1.5 s wait on the paused
        // clock, so it is roughly 1.5 s plus up to 1 s. The bound of 3.0 leaves room for that and
        // is still well under the recorded 5 s.
        const double pause = seconds_between(arrivals[i - 1], arrivals[i]);
        EXPECT_GE(pause, 0.9);
        EXPECT_LT(pause, 3.0);
    }
}

TEST(Disk_source, seek_moves_the_playback_and_mute_consumes_without_emitting)
{
    Temporary_folder root;
    // Six messages at 0, 200, 400, 600, 800 and 1000 ms. They fit into one preview, so the first
    // six arrivals are the preview.
    keldo::test::write_recording(root.path() / "1", "cam", spaced("m", 6, 200000));
    Playing playing(root.path(), "cam");
    ASSERT_TRUE(wait_until([&] { return playing.sink->count() == 6; }));
    EXPECT_TRUE(playing.adapter->is_unmuted());

    // Muted from the start: m0..m2 pass by unseen.
    playing.adapter->mute();
    EXPECT_FALSE(playing.adapter->is_unmuted());
    playing.adapter->seek(to_system(t0));
    playing.clock(t0, 1, 1);
    // At speed 1/1, 500 ms cover m0, m1 and m2 (due at 0, 200 and 400 ms), while m3 is due at 600
    // ms, after the unmute.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    playing.adapter->unmute();
    // The preview ended with m5 as well, so the last id alone would be true at once; the count has
    // to have grown too.
    ASSERT_TRUE(wait_until([&] { return playing.sink->count() > 6 && playing.sink->ids().back() == "m5"; }));
    const auto ids = playing.sink->ids();
    ASSERT_GT(ids.size(), 6u);
    // Fewer than 6 + 6 arrivals means that muted messages were used up and not kept for later. The
    // exact number depends on timing, so only the limits are checked.
    EXPECT_LT(ids.size(), 12u);
    EXPECT_NE(ids[6], "m0");

    // A seek to the fifth message plays from there.
    const std::size_t before = playing.sink->count();
    // t0 + 800 ms is the time of m4, which leaves m4 and m5 to play: two more arrivals.
    playing.adapter->seek(to_system(t0 + 4 * 200000));
    playing.clock(t0 + 4 * 200000, 1, 1);
    ASSERT_TRUE(wait_until([&] { return playing.sink->count() == before + 2; }));
    const auto after = playing.sink->ids();
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<long>(before), after.end()),
              (std::vector<std::string>{"m4", "m5"}));

    // A seek past every recording keeps what the ring holds: nothing here.
    playing.adapter->seek(to_system(t0 + 100000000));
    playing.clock(t0, 1, 1);
    // Longer than the 200 ms between two messages, so a replay from t0 would show in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(playing.sink->count(), before + 2);
}

TEST(Disk_source, follows_the_running_clock)
{
    Temporary_folder root;
    keldo::test::write_recording(root.path() / "1", "cam", spaced("m", 3, 1000000));
    auto clock = std::make_shared<prs::Clock>();
    Playing playing(root.path(), "cam");
    ASSERT_TRUE(wait_until([&] { return playing.sink->count() == 3; }));
    playing.adapter->connect(std::static_pointer_cast<prs::Source_push<prs::Clock_info>>(clock));
    playing.adapter->seek(to_system(t0));
    // Time and speed are set before the clock starts, so its first running value already stands at
    // the first message with speed 1/1.
    clock->set_time(to_ptime(t0));
    clock->set_speed(1, 1);
    std::thread ticking([clock] { clock->start(); });
    // The result is kept and asserted only after the clock is stopped and its thread joined. An
    // ASSERT here would return from the test with ticking still joinable, which ends the program.
    const bool played = wait_until([&] { return playing.sink->count() == 6; }, std::chrono::seconds(20));
    clock->stop();
    ticking.join();
    ASSERT_TRUE(played);
    EXPECT_EQ(playing.sink->ids(), (std::vector<std::string>{"m0", "m1", "m2", "m0", "m1", "m2"}));
}

// Command 1 stops the clock and every adapter: a disk source waiting for a
// clock value (the clock is paused) gives its pool thread back at once.
TEST(Disk_source, command_one_frees_every_pool_thread_of_the_disk_sources)
{
    Temporary_folder root;
    keldo::test::write_recording(root.path() / "1", "cam", spaced("m", 3, 1000000));
    const auto pool = keldo::ext::bst::asio::Io_service_context::instance();
    // The pool is shared with whatever else runs in the process, so later counts are measured
    // against this one and not against zero.
    const std::uint32_t blocked_before = pool->blocked_count();

    auto clock = std::make_shared<prs::Clock>();
    // Speed 0/1 is a paused clock, so after their preview the sources have nothing due and wait.
    clock->set_speed(0, 1);
    auto manager = std::make_shared<prs::Runnable_manager>(clock);
    std::vector<std::shared_ptr<Filewriter_source_adapter>> sources;
    std::vector<std::shared_ptr<Timed_sink>> sinks;
    for (int i = 0; i < 3; ++i)
    {
        sources.push_back(std::make_shared<Filewriter_source_adapter>(location_entry(root.path(), "cam")));
        sinks.push_back(std::make_shared<Timed_sink>());
        sinks.back()->connect(std::static_pointer_cast<prs::Source_push<prs::Safe_message>>(sources.back()));
        sources.back()->connect(std::static_pointer_cast<prs::Source_push<prs::Clock_info>>(clock));
        // Nothing else here starts a source, so sink and clock are connected before the manager
        // gets it; otherwise the preview could run without a sink.
        manager->add(sources.back());
    }
    // Three messages in each sink prove that all the sources are running at the same time, each on
    // a thread of the pool.
    for (const auto& sink : sinks)
        ASSERT_TRUE(wait_until([&] { return sink->count() == 3; }));
    // The clock and the three sources hold a thread each.
    ASSERT_TRUE(wait_until([&] { return pool->blocked_count() >= blocked_before + 4; }));
    // Let every loop reach its wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Taken before the command, so time spent inside on_command counts too.
    const auto commanded = Steady::now();
    manager->on_command(prs::msg::commands::stop);
    ASSERT_TRUE(wait_until([&] { return pool->blocked_count() <= blocked_before; }, std::chrono::seconds(5)));
    const auto freed = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - commanded);
    std::cout << "pool threads free " << freed.count() << " ms after command 1" << std::endl;
    // 100 ms is the aim; the bound leaves room for a loaded machine, while a
    // source that is not woken would hold its thread for ever.
    EXPECT_LT(freed.count(), 1000);
}

} // namespace
