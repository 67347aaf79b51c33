#include "keldo/log/log_throttle.h"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace keldo::log
{

Log_throttle::Log_throttle(boost::posix_time::time_duration interval) : interval_(interval) {}

bool Log_throttle::check(std::uint32_t& multiplicity)
{
    return check(multiplicity, boost::posix_time::microsec_clock::universal_time());
}

bool Log_throttle::check(std::uint32_t& multiplicity, boost::posix_time::ptime now)
{
    ++count_;
    multiplicity = static_cast<std::uint32_t>(count_);
    if (now - last_ >= interval_)
    {
        last_ = now;
        count_ = 0;
        return true;
    }
    return false;
}

void apply_log_throttle(Log_record_header& header, Log_throttle& throttle)
{
    header.enabled = throttle.check(header.multiplicity);
}

} // namespace keldo::log
