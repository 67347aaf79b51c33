// The disk source: plays a recording location ("keldo:/location/<folder>",
// option "filename_stem", optionally "recording_directory") into the layer at the clock's time and speed, with
// seek and mute. Its start holds a pool thread until it is stopped.
#pragma once

#include "keldo/lyr/prs/adapter.h"
#include "keldo/lyr/prs/clock.h"
#include "keldo/pb/controlmessages/v1/OutputCatalog.pb.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/util/rec/recording_location_reader_inserter.h"

#include <boost/config.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace keldo::lyr::prs::runnable
{

class BOOST_SYMBOL_VISIBLE Filewriter_source_adapter : public Adapter,
                                                       public Source_push<Safe_message>,
                                                       public Seekable,
                                                       public Valve,
                                                       public Sink_push<Clock_info>
{
  public:
    using Entry = pb::controlmessages::v1::OutputCatalogEntry;

    static constexpr std::size_t ring_capacity = 10;
    static constexpr std::size_t preview_count = 10;

    // Whether the entry names a recording location: its Url begins with
    // "keldo:/location/" and holds it nowhere else, and its first
    // "filename_stem" option has a value.
    static bool is_recording_location_entry(const Entry& entry);

    explicit Filewriter_source_adapter(const Entry& entry);
    ~Filewriter_source_adapter() override;

    // Blocking: its start holds a pool thread for the whole playback, so the
    // pool keeps other threads free and the runner stops it while it runs.
    int type() const override { return 0; }
    // Opens the location, emits the preview and plays until stopped.
    void start() override;
    // Ends the playback loop at once, also while it waits for the clock.
    void stop() override;

    std::string id() const override { return id_; }

    // Takes effect at the loop's next pass.
    void seek(Time time) override;
    // One period per recording, after a fresh scan of the location.
    std::vector<Interval> intervals() override;

    void unmute() override { unmuted_ = true; }
    void mute() override { unmuted_ = false; }
    bool is_unmuted() override { return unmuted_; }

    // A tick (ticks not 0) moves the position; a first value after the
    // clock's time or speed changed replaces the whole clock value.
    void push(Source_push<Clock_info>* source, const Clock_info& value) override;

    const std::string& folder() const { return folder_; }
    const std::string& stem() const { return stem_; }
    const std::optional<std::string>& directory() const { return directory_; }

  private:
    using Reader = ::keldo::msg::container::v1::Recording_location_reader_duration_inserter;
    using Reader_holder = Reader_writer_safe<Reader>;

    struct Upcoming
    {
        boost::posix_time::ptime time;
        std::shared_ptr<pb::container::v1::BaseType> message;
    };

    void open_recording();
    void emit_preview(std::size_t count);
    // Reads ahead until the ring is full, the location ends or a message
    // without a time comes (which is passed over).
    void refill_ring();
    void emit_message(std::shared_ptr<pb::container::v1::BaseType> message);
    // When the front entry is due in real time; none for a special time.
    std::optional<std::chrono::steady_clock::time_point> due_time(boost::posix_time::ptime time,
                                                                  const Clock_info& clock) const;
    std::shared_ptr<Reader_holder> reader() const;

    Entry entry_;
    mutable std::mutex reader_mutex_;
    std::shared_ptr<Reader_holder> reader_;
    std::string folder_;
    std::string stem_;
    // The entry's "recording_directory": the one directory of the location
    // to read; none reads every directory directly inside it.
    std::optional<std::string> directory_;
    std::atomic<bool> unmuted_{true};
    std::string id_;

    // The playback state, shared with the clock, seek and stop: guarded by
    // wake_mutex_, on whose condition the loop sleeps.
    std::mutex wake_mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    bool seek_requested_ = false;
    bool clock_changed_ = false;
    Clock_info current_;
    Clock_info pending_;
    // Kept apart from the pending clock value, which a clock value arriving
    // before the loop's next pass would overwrite.
    boost::posix_time::ptime seek_target_;

    // Only the playback thread touches the ring.
    std::deque<Upcoming> ring_;
};

} // namespace keldo::lyr::prs::runnable
