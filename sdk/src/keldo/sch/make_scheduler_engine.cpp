/*
 * Packs the options of an engine into a value map and passes it to one of four builders, chosen by
 * the statistics and synchronous options. The builder looks the values up through the same key
 * functions, so both sides share one spelling, and it does the range checks.
 */
#include "keldo/sch/make_scheduler_engine.h"

#include "keldo/sch/eng/scheduler_engine_variants.h"
#include "keldo/util/value_map.h"

#include <utility>

namespace keldo::sch
{

namespace builder_setting
{

// The string is made on the first call and lives until the program ends, so the reference may be
// kept; the other keys work alike.
const std::string& property_container_configuration_manager_safe()
{
    static const std::string key = "property_container_configuration_manager_safe";
    return key;
}

const std::string& connection_statistics_interval()
{
    static const std::string key = "connection_statistics_interval";
    return key;
}

const std::string& output_cache_capacity()
{
    static const std::string key = "output_cache_capacity";
    return key;
}

const std::string& reinitialize_component_id_set()
{
    static const std::string key = "reinitialize_component_id_set";
    return key;
}

} // namespace builder_setting

std::shared_ptr<Scheduler_engine> make_scheduler_engine(
    const keldo::pb::controlmessages::v1::Pipeline& pipeline, bool synchronous,
    std::shared_ptr<cmp::Property_container_configuration_manager_safe> configuration_manager,
    po::Enable_option statistics, boost::posix_time::time_duration statistics_interval,
    std::uint64_t output_cache_capacity, std::set<std::string> reinitialize_component_ids)
{
    // Needed because the choice below takes every value other than on as off.
    if (statistics != po::Enable_option::on && statistics != po::Enable_option::off)
        return nullptr;
    util::Value_map settings;
    settings.add(builder_setting::property_container_configuration_manager_safe(),
                 std::move(configuration_manager));
    // Added even with statistics off, so an interval of zero is refused for the engines that
    // measure nothing too, not replaced by the default of 5 seconds.
    settings.add(builder_setting::connection_statistics_interval(), statistics_interval);
    settings.add(builder_setting::output_cache_capacity(), output_cache_capacity);
    settings.add(builder_setting::reinitialize_component_id_set(), std::move(reinitialize_component_ids));

    if (statistics == po::Enable_option::on)
    {
        return synchronous ? eng::Scheduler_engine_builder<eng::Statistics_synchronous_engine>::build(
                                 pipeline, settings)
                           : eng::Scheduler_engine_builder<eng::Statistics_executor_engine>::build(pipeline,
                                                                                                   settings);
    }
    // Statistics can only be off here; synchronous false, for example, gives Executor_engine.
    return synchronous ? eng::Scheduler_engine_builder<eng::Synchronous_engine>::build(pipeline, settings)
                       : eng::Scheduler_engine_builder<eng::Executor_engine>::build(pipeline, settings);
}

} // namespace keldo::sch
