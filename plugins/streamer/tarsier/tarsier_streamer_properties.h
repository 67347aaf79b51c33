// The Tarsier streamer's own values: the source (camera or PGR file), the
// PGR files, stitching radius, frame rate, image flip, nadir image and the
// number of output streams.
#pragma once

#include "keldo/cmp/property_container.h"
#include "keldo/enum_info.h"

#include <cstdint>
#include <filesystem>

namespace keldo::cmp::plg::streamer::tarsier
{

enum class Source_type : std::int32_t
{
    camera = 0,
    pgr_file = 1,
};

const Enum_info& source_type_enum_info();

class Tarsier_streamer_properties
{
  public:
    // Adds the properties in the component's order, from "source" to
    // "number_of_streams".
    void create_properties(Property_owner& owner) const;
    // A source text outside the table throws keldo::Bad_enum_storage_string,
    // a value of another type std::bad_variant_access.
    void read(const Property_access& properties);

    Source_type source = Source_type::camera;
    std::filesystem::path input_pgr_file;
    // Metres.
    double stitching_radius = 20.0;
    std::filesystem::path output_pgr_file;
    double frame_rate = 20.0;
    bool flip_image = false;
    std::filesystem::path nadir_file;
    std::uint32_t number_of_streams = 1;
};

} // namespace keldo::cmp::plg::streamer::tarsier
