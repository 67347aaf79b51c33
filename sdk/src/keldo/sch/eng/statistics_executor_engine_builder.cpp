/*
 * Supplies the builder instantiation that the variants header declares extern.
 */
#include "keldo/sch/eng/detail/scheduler_engine_builder_impl.h"

namespace keldo::sch::eng
{

template struct Scheduler_engine_builder<Statistics_executor_engine>;

} // namespace keldo::sch::eng
