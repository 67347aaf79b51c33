/*
 * Builds one table per enumeration that pairs each value with its storage text, display text and
 * description. A lambda fills the table on the first call, and later calls return a reference to
 * the same object.
 */
#include "keldo/cmp/property_enums.h"

namespace keldo::cmp
{

const Enum_info& property_behavior_info()
{
    // Initialization of a function-local static runs once even when several threads make the first
    // call together, so no lock is needed here.
    static const Enum_info table = []
    {
        Enum_info info;
        info.add(Property_behavior::read_write, "read_write", "Read And Write",
                 "The property may be changed.");
        info.add(Property_behavior::read_only, "read_only", "Read Only",
                 "The property is strictly informative and may not be changed.");
        return info;
    }();
    return table;
}

const Enum_info& component_start_failure_handling_info()
{
    static const Enum_info table = []
    {
        Enum_info info;
        // The storage text repeats the enumerator's name, while clients are shown the shorter
        // "Abort". The display text can be reworded without touching the storage text.
        info.add(Component_start_failure_handling::Abort_starting_pipeline, "Abort_starting_pipeline",
                 "Abort",
                 "Abort setting or starting the pipeline containing the component that fails to initialize "
                 "or start.");
        info.add(
            Component_start_failure_handling::Continue_starting_pipeline, "Continue_starting_pipeline",
            "Continue",
            "Continue setting or starting the pipeline containing the component that fails to initialize or "
            "start.");
        return info;
    }();
    return table;
}

const Enum_info& configuration_type_info()
{
    static const Enum_info table = []
    {
        Enum_info info;
        // Property_container_configuration_manager::apply puts the storage text into its error
        // context, so a failed claim is logged with "Claim".
        info.add(Configuration_type::Claim, "Claim", "Claim", "Claim a resource.");
        info.add(Configuration_type::Configure, "Configure", "Configure",
                 "Configure a resource automatically.");
        info.add(Configuration_type::Release, "Release", "Release", "Release a resource.");
        return info;
    }();
    return table;
}

} // namespace keldo::cmp
