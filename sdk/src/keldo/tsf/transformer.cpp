#include "keldo/tsf/transformer.h"
#include "keldo/tsf/data_description.h"
#include "keldo/tsf/transformer_factory.h"

#include "keldo/log/logger.h"

namespace keldo::tsf
{

Sink::~Sink() = default;
Transformer::~Transformer() = default;
Transformer_factory::~Transformer_factory() = default;

void add_transformer_entry(Transformer_entries& entries, Transformer_entry entry)
{
    const std::string name = entry.name;
    entries.push_back(std::move(entry));
    KELDO_LOG(Debug, format("Transformer entry %s has been added", name));
}

void warn_unused_settings(const boost::property_tree::ptree& settings, const std::string& path)
{
    if (settings.get_child_optional(path))
        KELDO_LOG(Warning, format("Settings for '%s' available but not used.", path));
}

void put_transport(std::int32_t value, Description& description)
{
    description.put("transport", std::to_string(value));
}

void put_string_list(const std::string& path, const std::vector<std::string>& texts, Description& description)
{
    if (texts.size() == 1)
    {
        description.put(path, texts.front());
        return;
    }
    std::string joined = "{";
    for (std::size_t i = 0; i < texts.size(); ++i)
        joined += (i ? "," : "") + texts[i];
    description.put(path, joined + "}");
}

void add_sensor_unit(std::int32_t unit, Description& description)
{
    Description element;
    element.put("unit", std::to_string(unit));
    auto sensors = description.get_child_optional("sensors");
    if (!sensors)
        sensors = description.put_child("sensors", Description());
    sensors->push_back({"", element});
}

} // namespace keldo::tsf
