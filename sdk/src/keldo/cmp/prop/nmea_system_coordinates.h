// The property group of the components that carry NMEA text: which sentence
// marks the device's system coordinate, and the EPSG code of its positions.
#pragma once

#include "keldo/cmp/property_container.h"

#include <string>
#include <vector>

namespace keldo::cmp::prop
{

class Nmea_system_coordinates
{
  public:
    // "system_coordinate_sentence" and "epsg".
    static const std::string& system_coordinate_sentence_id();
    static const std::string& epsg_id();
    // The choices of the sentence: the empty text (shown as "None"),
    // "$GPGGA", "$GPRMC", "$PASHR", "$EVT1", "$EVT2", "$EVT3", "$KLD10" and
    // "$KLD03".
    static const std::vector<std::string>& nmea_sentence_types();

    // "$GPGGA" and "EPSG:4326".
    Nmea_system_coordinates();

    // Adds both properties with the fields as defaults; a sentence outside
    // the choices throws Bad_property_value.
    void create_properties(Property_owner& owner) const;
    // Reads both texts back; a missing property or one of another type throws.
    void read_properties(const Property_access& properties);

    // Whether the line is the system coordinate: the sentence is not empty
    // and begins the line, byte for byte.
    bool is_system_coordinate(const std::string& line) const;

    std::string system_coordinate_sentence;
    std::string epsg;
};

} // namespace keldo::cmp::prop
