// The console sink: one line per record on a text stream, filtered by severity.
#pragma once

#include "keldo/log/severity.h"

#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/shared_ptr.hpp>

#include <ostream>

namespace keldo::log
{

using Console_sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;

// The process's console sink: created and added to the logging core on the
// first call; later calls return it unchanged and their minimum is not used.
// Lines read "[LineID] [TimeStamp] [ThreadID] [Severity] [<multiplicity>x] text", the
// text as one line (keldo::log::one_line).
boost::shared_ptr<Console_sink> add_console_sink(std::ostream& out, Severity minimum);

// A console sink that is not added to the core; add_console_sink adds one of these.
boost::shared_ptr<Console_sink> make_console_sink(std::ostream& out, Severity minimum);

} // namespace keldo::log
