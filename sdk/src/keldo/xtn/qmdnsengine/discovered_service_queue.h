// The systems that the mDNS browse service found, waiting for the fetcher
// of their service lists: shared by the mDNS thread (pushes) and the
// fetcher's thread (takes), every access under the queue's mutex.
#pragma once

#include "keldo/log/log_throttle.h"
#include "keldo/xtn/qmdnsengine/source_shared_queue.h"

#include <cstddef>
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
    // The service's instance name, and the address whose answers announced it.
    std::string name;
    std::string source;
};

class Discovered_service_queue
{
public:
  // Announcements come from the network faster than systems that never
  // answer are fetched: beyond this many records, one gives way.
  static constexpr std::size_t max_records = 256;

  // Appends a copy. When the queue is full, the oldest record of the source
  // address that holds the most gives way (the record's own source's oldest
  // when it holds as many): the result is then false, with a throttled
  // Warning, and the record that gave way is put in dropped when given.
  bool push(const Discovered_service_record& record, Discovered_service_record* dropped = nullptr);
  // The sources take turns, and each gives its oldest and its newest record
  // in turn: a burst of records does not hold back one that comes after it
  // or from elsewhere. Empty when there is none.
  std::optional<Discovered_service_record> pop();
  std::size_t size() const;

private:
    mutable std::mutex mutex_;
    Source_shared_queue<Discovered_service_record> records_{max_records};
    log::Log_throttle full_throttle_{boost::posix_time::seconds(10)};
};

} // namespace keldo::xtn::qmdnsengine
