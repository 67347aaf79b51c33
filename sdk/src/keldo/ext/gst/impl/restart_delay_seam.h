// For tests only: shortens the restart delay of every wrapper in the process,
// so that restart budgets can be checked without waiting 20 s per restart.
#pragma once

#include <chrono>

namespace keldo::ext::gst::impl
{

// A negative value restores restart_delay.
void set_restart_delay_for_tests(std::chrono::milliseconds delay);

} // namespace keldo::ext::gst::impl
