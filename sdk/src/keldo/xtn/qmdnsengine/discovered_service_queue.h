// The systems that the mDNS browse service found, waiting for the fetcher
// of their service lists: shared by the mDNS thread (pushes) and the
// fetcher's thread (takes), every access under the queue's mutex.
#pragma once

#include "keldo/log/log_throttle.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::xtn::qmdnsengine
{

struct Discovered_service_record
{
    std::string url; // "tcp://" + host name + ":" + port
    std::string host_name;
    std::string guid;
    std::string hardware_id;
    std::string security; // the browser sets none
    bool debug = false;
};

class Discovered_service_queue
{
public:
  // Announcements come from the network faster than systems that never
  // answer are fetched: beyond this many records, the oldest gives way.
  static constexpr std::size_t max_records = 256;

  // Appends a copy; when the queue is full the oldest record is dropped
  // for it and the result is false (with a throttled Warning).
  bool push(const Discovered_service_record& record);
  // The oldest and the newest record in turn, removed: a burst of records
  // does not hold back one that comes after it. Empty when there is none.
  std::optional<Discovered_service_record> pop();
  std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::deque<Discovered_service_record> records_;
    bool newest_next_ = false;
    log::Log_throttle full_throttle_{boost::posix_time::seconds(10)};
};

} // namespace keldo::xtn::qmdnsengine
