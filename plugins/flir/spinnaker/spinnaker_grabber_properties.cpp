#include "spinnaker_grabber_properties.h"

#include "keldo/cmp/prop/shared_property_definitions.h"

#include <stdexcept>

namespace keldo::cmp::plg::flir::spinnaker
{

const std::string& spinnaker_grabber_type_name()
{
    static const std::string name = "keldo::cmp::plg::flir::spinnaker::Spinnaker_grabber";
    return name;
}

const Enum_info& userset_mode_policy_info()
{
    static const Enum_info info = []
    {
        Enum_info table;
        table.add(0, "default", "Default", "Use the default setting.");
        table.add(1, "userset_0", "UserSet 0", "Use setting 0.");
        table.add(2, "userset_1", "UserSet 1", "Use setting 1.");
        return table;
    }();
    return info;
}

const Enum_info& trigger_mode_policy_info()
{
    static const Enum_info info = []
    {
        Enum_info table;
        table.add(2, "userset", "UserSet", "Use user setting.");
        table.add(1, "on", "On", "Sets the camera in trigger mode.");
        table.add(0, "off", "Off", "Sets the camera in non trigger mode.");
        return table;
    }();
    return info;
}

const Enum_info& trigger_source_policy_info()
{
    static const Enum_info info = []
    {
        struct Entry
        {
            const char* storage;
            const char* display;
        };
        static const Entry entries[] = {
            {"software", "Software"},
            {"line0", "Line_0"},
            {"line1", "Line_1"},
            {"line2", "Line_2"},
            {"line3", "Line_3"},
            {"useroutput0", "UserOutput_0"},
            {"useroutput1", "UserOutput_1"},
            {"useroutput2", "UserOutput_2"},
            {"useroutput3", "UserOutput_3"},
            {"counter0start", "Counter_0_start"},
            {"counter1start", "Counter_1_start"},
            {"counter0end", "Counter_0_end"},
            {"counter1end", "Counter_1_end"},
            {"logicblock0", "Logic_block_0"},
            {"logicblock1", "Logic_block_1"},
            {"action0", "Action_0"},
        };
        Enum_info table;
        Enum_info::value_type value = 0;
        for (const auto& entry : entries)
            table.add(value++, entry.storage, entry.display,
                      Message_text((std::string(entry.display) + ".").c_str()));
        table.add(16, "userset", "Userset", "Use user setting.");
        return table;
    }();
    return info;
}

Enum_info::value_type policy_value(const Enum_info& table, const std::string& storage_text)
{
    if (!table.contains_storage_text(storage_text))
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return table.value_from_storage_string(storage_text);
}

prop::Text_property_definition_record userset_mode_policy_definition(Enum_info::value_type value)
{
    return prop::enum_choice_property_definition(userset_mode_policy_info(), "userset_mode_policy",
                                                 "User Setting", "Applies the user defined settings.", value);
}

prop::Text_property_definition_record trigger_mode_policy_definition(Enum_info::value_type value)
{
    return prop::enum_choice_property_definition(trigger_mode_policy_info(), "trigger_mode_policy",
                                                 "Trigger Mode", "Controls whether or not trigger is active.",
                                                 value);
}

prop::Text_property_definition_record trigger_source_policy_definition(Enum_info::value_type value)
{
    return prop::enum_choice_property_definition(trigger_source_policy_info(), "trigger_source_policy",
                                                 "Trigger Source", "Select the triggers source.", value);
}

} // namespace keldo::cmp::plg::flir::spinnaker
