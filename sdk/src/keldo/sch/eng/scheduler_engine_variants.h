// The four engines: with or without connection statistics, delivering in the
// sender's thread or on an executor of five workers; and the builder of each.
#pragma once

#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/sch/base/dummy_scheduler_output_cache.h"
#include "keldo/sch/bus/back/message.h"
#include "keldo/sch/eng/detail/bus_scheduler_engine.h"
#include "keldo/util/bus/dummy_statistics_computer.h"
#include "keldo/util/bus/executor_message_scheduler.h"
#include "keldo/util/bus/path_based_statistics.h"
#include "keldo/util/bus/simple_statistics_computer.h"
#include "keldo/util/bus/synchronous_message_scheduler.h"
#include "keldo/util/exec/task_queue.h"
#include "keldo/util/value_map.h"

#include <memory>

namespace keldo::sch::eng
{

using Connection_statistics_computer = util::bus::Simple_statistics_computer<util::bus::Path_based_statistics<
    unsigned int, util::bus::Simple_path_statistics<bus::back::Message_size_computer>>>;
// At most 10 waiting deliveries per sender and receiver; an exclusive receiver
// runs one at a time.
using Executor_scheduler =
    util::bus::Executor_message_scheduler<unsigned int, util::exec::Smart<unsigned int, unsigned int, 10, 1>,
                                          5>;

using Statistics_executor_engine =
    detail::Bus_scheduler_engine<Connection_statistics_computer, Executor_scheduler,
                                 base::Dummy_scheduler_output_cache>;
using Statistics_synchronous_engine =
    detail::Bus_scheduler_engine<Connection_statistics_computer, util::bus::Synchronous_message_scheduler,
                                 base::Dummy_scheduler_output_cache>;
using Executor_engine = detail::Bus_scheduler_engine<util::bus::Dummy_statistics_computer, Executor_scheduler,
                                                     base::Dummy_scheduler_output_cache>;
using Synchronous_engine = detail::Bus_scheduler_engine<util::bus::Dummy_statistics_computer,
                                                        util::bus::Synchronous_message_scheduler,
                                                        base::Dummy_scheduler_output_cache>;

// Builds one variant from the pipeline and the builder settings; never
// throws: every failure is logged at Error and gives an empty pointer.
template <typename Engine> struct Scheduler_engine_builder
{
    static std::shared_ptr<Scheduler_engine> build(const keldo::pb::controlmessages::v1::Pipeline& pipeline,
                                                   const util::Value_map& settings);
};

extern template struct Scheduler_engine_builder<Statistics_executor_engine>;
extern template struct Scheduler_engine_builder<Statistics_synchronous_engine>;
extern template struct Scheduler_engine_builder<Executor_engine>;
extern template struct Scheduler_engine_builder<Synchronous_engine>;

} // namespace keldo::sch::eng
