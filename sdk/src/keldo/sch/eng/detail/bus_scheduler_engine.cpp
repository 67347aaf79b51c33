#include "keldo/sch/eng/detail/bus_scheduler_engine.h"

namespace keldo::sch::eng::detail
{

const std::string& hardware_id_key()
{
    static const std::string key = "hardware_id";
    return key;
}

const std::string& connection_information_key()
{
    static const std::string key = "connection_information";
    return key;
}

const std::string& configuration_manager_key()
{
    static const std::string key = "property_container_configuration_manager_safe";
    return key;
}

} // namespace keldo::sch::eng::detail
