// Folds repeated log lines: at most one record per interval passes, carrying the
// number of occurrences it stands for as its multiplicity.
#pragma once

#include "keldo/log/logger.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>

namespace keldo::log
{

// Not locked: each throttle belongs to one call site on one thread.
class Log_throttle
{
  public:
    explicit Log_throttle(boost::posix_time::time_duration interval);

    // Counts one occurrence and stores the count in multiplicity; true when the
    // occurrence passes (the first one always does), which starts a new count.
    bool check(std::uint32_t& multiplicity);
    bool check(std::uint32_t& multiplicity, boost::posix_time::ptime now);

  private:
    boost::posix_time::time_duration interval_;
    boost::posix_time::ptime last_{boost::posix_time::neg_infin};
    std::int32_t count_ = 0;
};

// Enables the header when the throttle lets the occurrence pass, disables it
// otherwise, and sets its multiplicity to the throttle's count.
void apply_log_throttle(Log_record_header& header, Log_throttle& throttle);

} // namespace keldo::log
