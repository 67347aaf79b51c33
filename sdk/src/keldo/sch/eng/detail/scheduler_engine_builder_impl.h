// The builder's checks of its settings, shared by the four variants; each
// variant's builder is instantiated in a file of its own.
#pragma once

#include "keldo/cmp/property_container_configuration_manager.h"
#include "keldo/log/logger.h"
#include "keldo/sch/eng/scheduler_engine_variants.h"
#include "keldo/sch/make_scheduler_engine.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <exception>
#include <set>
#include <string>

namespace keldo::sch::eng
{

// Reads each setting or its default, checks the interval and the capacity, then constructs the
// engine. All of it runs inside the try, so a std::exception from reading a setting or from the
// engine's constructor also ends as an Error line and an empty pointer.
template <typename Engine>
std::shared_ptr<Scheduler_engine>
Scheduler_engine_builder<Engine>::build(const keldo::pb::controlmessages::v1::Pipeline& pipeline,
                                        const util::Value_map& settings)
{
    const auto log_error = [](const std::string& text)
    { KELDO_LOG(Error, "Scheduler engine builder: " + text); };
    try
    {
        const auto interval =
            settings.get<boost::posix_time::time_duration>(builder_setting::connection_statistics_interval())
                .value_or(boost::posix_time::seconds(5));
        // The special values need their own test: positive infinity is greater than zero and would
        // pass the comparison. Zero and -1 second fail the comparison, 1 millisecond passes.
        if (interval.is_special() || interval <= boost::posix_time::time_duration(0, 0, 0))
        {
            log_error("Connection statistics computation interval is not positive.");
            return nullptr;
        }
        const auto capacity =
            settings.get<std::uint64_t>(builder_setting::output_cache_capacity()).value_or(100);
        // The type is unsigned, so zero is the one value to refuse; an absent setting has already
        // become 100.
        if (capacity == 0)
        {
            log_error("Output cache capacity is zero.");
            return nullptr;
        }
        auto reinitialize =
            settings.get<std::set<std::string>>(builder_setting::reinitialize_component_id_set())
                .value_or(std::set<std::string>());
        // An absent manager and a stored null pointer both reach the engine as null.
        auto manager = settings
                           .get<std::shared_ptr<cmp::Property_container_configuration_manager_safe>>(
                               builder_setting::property_container_configuration_manager_safe())
                           .value_or(nullptr);
        return std::make_shared<Engine>(pipeline, std::move(manager), interval, capacity,
                                        std::move(reinitialize));
    }
    catch (const std::exception& e)
    {
        log_error(format("Error building scheduler engine: %s", e.what()).str());
        return nullptr;
    }
}

} // namespace keldo::sch::eng
