#include "keldo/ext/aravis/feature_properties.h"

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/log/log_stream.h"

#include <arv.h>

#include <iostream>

namespace keldo::ext::aravis
{

namespace
{

Message_text description_of(const Genicam_feature& feature)
{
    return Message_text(feature.description.value_or(std::string()), true);
}

} // namespace

bool Feature_property_builder::has_property(const Genicam_feature& feature) const
{
    return container_.find_property(feature.name) != nullptr;
}

void Feature_property_builder::add_choices(const Genicam_feature& feature, std::vector<std::string> choices)
{
    cmp::prop::Text_property_definition_record::Choices listed;
    for (auto& choice : choices)
        listed.push_back({choice, Message_text(choice, true), Message_text(std::string(), true)});
    const cmp::prop::Text_property_definition_record record(feature.name, Message_text(feature.name, true),
                                                            description_of(feature), std::nullopt, auto_value,
                                                            std::move(listed));
    container_.add_property(feature.name, std::shared_ptr<cmp::Property>(record.create_property()));
}

void Feature_property_builder::add_boolean_property(const Genicam_feature& feature)
{
    add_choices(feature, {auto_value, "true", "false"});
}

void Feature_property_builder::add_command_property(const Genicam_feature& feature)
{
    add_choices(feature, {auto_value, execute_value});
}

void Feature_property_builder::add_enumeration_property(const Genicam_feature& feature)
{
    std::vector<std::string> choices{auto_value};
    if (const auto* enumeration = std::get_if<Enumeration_value>(&feature.value))
        choices.insert(choices.end(), enumeration->entries.begin(), enumeration->entries.end());
    try
    {
        add_choices(feature, std::move(choices));
    }
    catch (const std::exception& e)
    {
        KELDO_LOG_STREAM(Warning) << feature.name << " " << e.what();
    }
}

void Feature_property_builder::add_number_property(const Genicam_feature& feature)
{
    container_.add_property(feature.name,
                            std::shared_ptr<cmp::Property>(cmp::prop::make_text_property(
                                Message_text(feature.name, true), description_of(feature), auto_value)));
}

void Feature_property_builder::add(const Genicam_feature& feature)
{
    const Feature_value& value = feature.value;
    if (std::holds_alternative<Boolean_value>(value))
        add_boolean_property(feature);
    else if (std::holds_alternative<Command_value>(value))
        add_command_property(feature);
    else if (std::holds_alternative<Enumeration_value>(value))
        add_enumeration_property(feature);
    else if (std::holds_alternative<Float_value>(value) || std::holds_alternative<Integer_value>(value))
        add_number_property(feature);
}

void add_feature_properties(cmp::Property_container& container, const Aravis_device& device,
                            const Feature_filter& filter)
{
    Feature_property_builder builder(container);
    for (const auto& feature : device.features())
    {
        if (std::holds_alternative<Category_value>(feature.value) || !filter.passes(feature) ||
            builder.has_property(feature))
            continue;
        builder.add(feature);
    }
}

void Feature_settings_applier::apply(Aravis_device& device, const cmp::Property_id_to_value_map& values)
{
    for (const auto& feature : device.features())
    {
        if (std::holds_alternative<No_value>(feature.value) ||
            std::holds_alternative<Category_value>(feature.value))
            continue;
        const auto stored = values.find(feature.name);
        if (stored == values.end() || stored->second.values.empty())
            continue;
        const std::string& text = stored->second.values.front();
        if (text.empty() || text == auto_value)
            continue;
        if (!std::holds_alternative<Command_value>(feature.value))
        {
            device.set_feature_value(feature.name, text);
            continue;
        }
        if (feature.feature_node && is_writable(access_mode_from_arv(
                                        arv_gc_feature_node_get_actual_access_mode(feature.feature_node))))
            arv_gc_command_execute(ARV_GC_COMMAND(feature.feature_node), nullptr);
        else
            errors_.push_back(feature.name + " can not write accessible.");
    }
}

} // namespace keldo::ext::aravis
