// The entry through which the scheduler engine node builds the engine of
// every pipeline it sets, in the variant that its options choose.
#pragma once

#include "keldo/cmp/property_container_configuration_manager.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/po/enable_option.h"
#include "keldo/sch/scheduler_engine.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace keldo::sch
{

// The keys of the builder's settings.
namespace builder_setting
{
// std::shared_ptr<cmp::Property_container_configuration_manager_safe>; absent: none.
const std::string& property_container_configuration_manager_safe();
// boost::posix_time::time_duration, finite and positive; absent: 5 seconds.
const std::string& connection_statistics_interval();
// std::uint64_t, not 0; absent: 100. Every engine keeps no outputs, so
// beyond the check it has no effect.
const std::string& output_cache_capacity();
// std::set<std::string> of component type names; absent: empty.
const std::string& reinitialize_component_id_set();
} // namespace builder_setting

// Statistics on measures every connection, off measures nothing; synchronous
// delivers in the sender's thread, else on an executor of five workers.
// Empty when no engine could be built (logged), and without a line for a
// statistics value other than on or off.
std::shared_ptr<Scheduler_engine> make_scheduler_engine(
    const keldo::pb::controlmessages::v1::Pipeline& pipeline, bool synchronous,
    std::shared_ptr<cmp::Property_container_configuration_manager_safe> configuration_manager,
    po::Enable_option statistics, boost::posix_time::time_duration statistics_interval,
    std::uint64_t output_cache_capacity, std::set<std::string> reinitialize_component_ids);

} // namespace keldo::sch
