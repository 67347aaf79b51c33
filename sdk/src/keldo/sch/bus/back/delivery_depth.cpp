#include "keldo/sch/bus/back/delivery_depth.h"

#include "keldo/log/logger.h"

#include <string>

namespace keldo::sch::bus::back
{
namespace
{

thread_local unsigned delivery_depth = 0;

} // namespace

Nested_delivery::Nested_delivery() : admitted_(delivery_depth < maximum_delivery_depth)
{
    if (admitted_)
        ++delivery_depth;
}

Nested_delivery::~Nested_delivery()
{
    if (admitted_)
        --delivery_depth;
}

void log_dropped_nested_delivery(const std::string& component_name, const std::string& input_pipe)
{
    KELDO_LOG(Warning, log::join_with_colon("Scheduler engine",
                                            format("Message to input pipe '%s' of component '%s' dropped: "
                                                   "deliveries nested more than %s deep.",
                                                   input_pipe, component_name,
                                                   std::to_string(maximum_delivery_depth))
                                                .str()));
}

} // namespace keldo::sch::bus::back
