/*
 * Counts bad frames in one throttle shared by all callers and logs a line when it permits.
 */
#include "keldo/ext/galaxy/galaxy_frame_errors.h"

#include "keldo/ext/galaxy/galaxy_common.h"
#include "keldo/log/log_throttle.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <mutex>

namespace keldo::ext::galaxy
{

log::Log_record_header report_bad_galaxy_frame()
{
    return report_bad_galaxy_frame(boost::posix_time::microsec_clock::universal_time());
}

log::Log_record_header report_bad_galaxy_frame(boost::posix_time::ptime now)
{
    static std::mutex mutex;
    static log::Log_throttle throttle(boost::posix_time::microseconds(10000000));
    log::Log_record_header header(log::Severity::Error);
    {
        // Stream threads of several cameras may arrive together, so the mutex guards the shared
        // throttle; the header is local, which lets logging run after the lock is released.
        const std::lock_guard<std::mutex> lock(mutex);
        header.enabled = throttle.check(header.multiplicity, now);
    }
    log::log_message(header, galaxy_sdk_message("Error capturing frame."));
    return header;
}

} // namespace keldo::ext::galaxy
