// A program whose standard output is a pipe must not end when the reader of
// that pipe goes away (a pager that quits, a log collector that restarts).
#pragma once

namespace keldo::util::app
{

// Ignores SIGPIPE for the whole process: a write to a pipe or socket whose
// reader has gone fails with EPIPE instead, which its writer handles (the
// console sinks stop writing). Called first in main, before any thread.
void ignore_broken_pipes();

} // namespace keldo::util::app
