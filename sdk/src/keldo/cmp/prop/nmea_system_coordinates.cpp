#include "keldo/cmp/prop/nmea_system_coordinates.h"

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"

namespace keldo::cmp::prop
{

const std::string& Nmea_system_coordinates::system_coordinate_sentence_id()
{
    static const std::string id = "system_coordinate_sentence";
    return id;
}

const std::string& Nmea_system_coordinates::epsg_id()
{
    static const std::string id = "epsg";
    return id;
}

const std::vector<std::string>& Nmea_system_coordinates::nmea_sentence_types()
{
    static const std::vector<std::string> types = {"",      "$GPGGA", "$GPRMC", "$PASHR", "$EVT1",
                                                   "$EVT2", "$EVT3",  "$KLD10", "$KLD03"};
    return types;
}

Nmea_system_coordinates::Nmea_system_coordinates()
    : system_coordinate_sentence(nmea_sentence_types().at(1)), epsg("EPSG:4326")
{
}

void Nmea_system_coordinates::create_properties(Property_owner& owner) const
{
    Text_property_definition_record::Choices choices;
    for (const std::string& type : nmea_sentence_types())
    {
        const std::string shown = type.empty() ? "None" : type;
        choices.push_back({type, Message_text(shown, false), Message_text(shown, false)});
    }
    const Text_property_definition_record sentence(
        system_coordinate_sentence_id(), "System Coordinate Sentence",
        "The NMEA type that should be a system coordinate.", std::nullopt, system_coordinate_sentence,
        std::move(choices));
    const Text_property_definition_record code(
        epsg_id(), "EPSG", "EPSG code of the spatial reference system.\nActs as a format for the NMEA data.",
        std::nullopt, epsg);
    owner.add_property(sentence.id(), sentence.create_property());
    owner.add_property(code.id(), code.create_property());
}

void Nmea_system_coordinates::read_properties(const Property_access& properties)
{
    system_coordinate_sentence = read_string(properties, system_coordinate_sentence_id());
    epsg = read_string(properties, epsg_id());
}

bool Nmea_system_coordinates::is_system_coordinate(const std::string& line) const
{
    const std::string& s = system_coordinate_sentence;
    return !s.empty() && line.size() >= s.size() && line.compare(0, s.size(), s) == 0;
}

} // namespace keldo::cmp::prop
