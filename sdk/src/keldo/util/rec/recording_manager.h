// The process's coordinator of recording: it starts, pauses and stops the
// writers of every registered recording location and gives each location a
// new recording directory when recording starts and when its size rules are
// exceeded.
#pragma once

#include "keldo/run/blocking_runnable.h"
#include "keldo/subject.h"
#include "keldo/util/rec/recording_message.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::util::rec
{

using Recording_change_signal = Subject_signal<Recording_change_event>;

// A writer's handler of the recording messages of its location. It runs while
// the manager holds its lock and must not call back into the manager.
using Recording_receiver = std::function<void(const std::shared_ptr<Recording_message>&)>;

class Recording_manager : public run::Blocking_runnable,
                          public Subject<Recording_change_signal>,
                          public Subject_mixin<Recording_change_signal>
{
  public:
    // Values of recording_state().
    static constexpr int recording = 0;
    static constexpr int paused = 1;
    static constexpr int stopped = 2;

    static constexpr std::uint64_t default_maximum_size_per_writer = 10485760;
    static constexpr std::uint64_t default_maximum_total_recording_size = 10485760;
    static constexpr double default_maximum_disk_usage_fraction = 0.8;

    // Checks the locations every 5 s, the first time 5 s after the start.
    Recording_manager();
    ~Recording_manager() override;

    // The process's manager, created on first use and registered in the
    // singleton registry while it lives.
    static std::shared_ptr<Recording_manager> instance();
    static long use_count();

    // From Stopped this first creates a recording directory in every location;
    // when one fails the manager stays Stopped.
    void start_recording();
    void pause_recording();
    void stop_recording();
    int recording_state() const;

    // Registration by the writers; the first call for a directory registers it
    // with the default limits.
    void add_copy_directory(const std::filesystem::path& location,
                            const std::filesystem::path& copy_directory);
    void set_limits(const std::filesystem::path& location, std::uint64_t maximum_size_per_writer,
                    std::uint64_t maximum_total_recording_size, double maximum_disk_usage_fraction);
    // The writer keeps the connection; destroying it stops the deliveries.
    boost::signals2::scoped_connection attach_writer(const std::filesystem::path& location,
                                                     const Recording_receiver& writer);
    // The writer's end; the last one unregisters the location. An unknown
    // location throws std::out_of_range.
    void release_location(const std::filesystem::path& location);

    // The directories that recording needs kept: the root of every
    // registered location and, unless the recording is stopped, the
    // recording directory that each location's writers write into; each in
    // canonical form.
    std::vector<std::filesystem::path> directories_in_use() const;

    // The periodic check: asks every location for its writers' sizes and
    // renews all directories when one location breaks a size rule. A renewal
    // in the second in which the current directories were made waits for the
    // next second's name, since the writers buffer meanwhile.
    void check_locations();

    // Ends the periodic checks, then stops recording.
    void stop() override;

  protected:
    void run_once() override { check_locations(); }

  private:
    struct Location;

    template <typename Operation> void change(Operation&& operation);
    Location& location(const std::filesystem::path& directory);
    void send_to_all(Recording_message::Type type);
    bool create_new_directories();
    bool create_new_directories(const std::string& name);
    bool name_taken(const std::string& name) const;
    // Under the lock: moves every location into a new directory of the name,
    // or stops the recording when one cannot be made.
    std::optional<int> renew_directories(const std::string& name);

    // Guarded by the subject's mutex. Locations are keyed by their canonical
    // root, so that two names of one folder are one location.
    std::map<std::filesystem::path, std::unique_ptr<Location>> locations_;
    int state_ = stopped;
    // The name of the current recording's directories, once they were made.
    std::string recording_name_;
    // Counts the state assignments, so that a renewal that waited without
    // the lock can tell whether the state changed meanwhile.
    std::uint64_t state_changes_ = 0;
};

// "2024_03_07_09_05_01": year, then month, day, hour, minute, second in two digits.
std::string recording_directory_name(const std::tm& local_time);

// The name for the current local time; a failing conversion throws
// std::runtime_error.
std::string recording_directory_name_now();

// round(available - (1 - maximum_disk_usage_fraction) * capacity), the bytes
// that recordings may still fill; throws keldo::Bad_cast_to when the result
// lies outside the signed 64-bit range.
std::int64_t usable_recording_space(std::uint64_t capacity, std::uint64_t available,
                                    double maximum_disk_usage_fraction);

// The smaller of the total limit and writer_count times the per-writer limit;
// throws keldo::Bad_cast_to above the signed 64-bit maximum.
std::int64_t required_recording_space(std::uint64_t maximum_total_recording_size, std::uint64_t writer_count,
                                      std::uint64_t maximum_size_per_writer);

} // namespace keldo::util::rec
