#include "obscape_station_data.h"

#include "obscape_service.h"

#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/util/json_text.h"

#include <cctype>
#include <limits>

namespace keldo::xtn::obscape
{

namespace pbc = keldo::pb::container::v1;
using cmp::builtin::Base_type_builder;

std::optional<std::uint32_t> entry_time(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t digits = i;
    std::uint64_t value = 0;
    bool too_large = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    {
        if (too_large)
            continue;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        too_large = value > std::numeric_limits<std::uint32_t>::max();
    }
    if (i == digits || too_large)
        return std::nullopt;
    // strtoul negates a signed text in the unsigned range: only "-0" stays in 32 bits.
    if (negative && value != 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::vector<nlohmann::json*> station_entries(nlohmann::json& member)
{
    std::vector<nlohmann::json*> entries;
    if (member.is_null())
        return entries;
    if (!member.is_object() && !member.is_array())
        // The library's own type error for any other kind (thrown before
        // anything is copied).
        static_cast<void>(member.get<nlohmann::json::array_t>());
    // An object's members come in name order.
    for (auto& entry : member)
        entries.push_back(&entry);
    return entries;
}

nlohmann::json* newest_entry(nlohmann::json& document, std::uint32_t& last_time)
{
    nlohmann::json* candidate = nullptr;
    for (auto* entry : station_entries(document["data"]))
    {
        const auto time = entry_time((*entry)["time"].get<std::string>());
        if (!time)
        {
            KELDO_LOG(Error, "Obscape: Failed to parse timestamp");
            continue;
        }
        if (*time > last_time)
        {
            candidate = entry;
            last_time = *time;
        }
    }
    return candidate;
}

void add_entry_sensors(Base_type_builder& builder, const nlohmann::json& entry, nlohmann::json& document)
{
    const auto parameters = station_entries(document["parameters"]);
    for (const auto& member : entry.items())
    {
        auto unit = pbc::units::Unit::Unknown;
        const nlohmann::json name(member.key());
        for (auto* parameter : parameters)
            if ((*parameter)["name"] == name)
                unit = sensor_unit_type((*parameter)["unit"].get<std::string>());
        const auto sensor = builder.add_sensor()
                                .set_name(member.key())
                                .set_unit(unit)
                                .set_structure(pbc::sensors::Sensor::SCALAR);
        const auto& value = member.value();
        if (value.is_number())
            sensor.add_double_value(keldo::util::json_number<double>(value));
        else
            sensor.add_string_value(value.get<std::string>());
        sensor.add_dimension(1);
    }
}

} // namespace keldo::xtn::obscape
