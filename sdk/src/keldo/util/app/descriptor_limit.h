// The process's limit of open files, raised as servers raise it: the soft
// limit goes up to the hard one at start, so that the descriptor reserve that
// every server keeps (net/descriptor_room.h) is a small part of what the
// process may hold. A limit lowered later (prlimit) holds as set.
#pragma once

namespace keldo::util::app
{

// Soft RLIMIT_NOFILE to the hard limit; false when the kernel refused.
bool raise_descriptor_limit();

} // namespace keldo::util::app
