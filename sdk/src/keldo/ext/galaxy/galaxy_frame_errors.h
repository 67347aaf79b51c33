// The report of frames that the camera delivered with a bad status: one
// process-wide throttle, shared by every camera, lets at most one line through
// every 10 seconds, carrying the number of bad frames it stands for.
#pragma once

#include "keldo/log/logger.h"

#include <boost/date_time/posix_time/ptime.hpp>

namespace keldo::ext::galaxy
{

// Counts one bad frame and logs "Error capturing frame." (Error, behind the
// SDK wrapper's prefix) when the throttle lets it through. Returns the header
// the line was given: disabled when it stayed silent, otherwise with the count
// since the previous written line as its multiplicity. Safe on any thread.
log::Log_record_header report_bad_galaxy_frame();
log::Log_record_header report_bad_galaxy_frame(boost::posix_time::ptime now);

} // namespace keldo::ext::galaxy
