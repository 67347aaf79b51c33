// Keeps the recording of one root location within the promises of its
// settings where the recording manager checks only at directory creation:
// while a directory fills, recording stops once the disk is used beyond the
// location's maximum fraction; and a start that failed because this
// second's directory name was already taken (a stop and a start within one
// second) is tried again with the next second's name.
#pragma once

#include <boost/signals2/connection.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace keldo::util::rec
{
class Recording_manager;

class Recording_location_guard
{
  public:
    static constexpr std::chrono::seconds default_check_period{5};

    // Starts watching at once: the disk check runs every period while the
    // manager records.
    Recording_location_guard(const std::shared_ptr<Recording_manager>& manager, std::filesystem::path root,
                             double maximum_disk_usage_fraction,
                             std::chrono::milliseconds check_period = default_check_period);
    ~Recording_location_guard();
    Recording_location_guard(const Recording_location_guard&) = delete;
    Recording_location_guard& operator=(const Recording_location_guard&) = delete;

    // While the manager records: when the root's disk is used beyond the
    // fraction, logs it and stops the recording; false then.
    bool check_disk_space();

  private:
    struct State;

    std::shared_ptr<State> state_;
    boost::signals2::scoped_connection connection_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread checker_;
};

} // namespace keldo::util::rec
