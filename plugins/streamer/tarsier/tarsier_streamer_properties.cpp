#include "tarsier_streamer_properties.h"

#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/gst/pgr/two_stream_properties.h"

#include <memory>

namespace keldo::cmp::plg::streamer::tarsier
{

namespace
{

std::unique_ptr<Property> file_path_property(Message_text display_name, Message_text description,
                                             const std::filesystem::path& value)
{
    return std::make_unique<Property>(std::move(display_name), std::move(description),
                                      Property_value(File_path{value}), Property_value_range(),
                                      Property_dependencies(), default_property_attributes(), Property_attributes(),
                                      Property::single);
}

std::filesystem::path read_file_path(const Property_access& properties, const std::string& id)
{
    return std::get<File_path>(properties.get_property(id)->get_value()).path;
}

} // namespace

const Enum_info& source_type_enum_info()
{
    static const Enum_info table = []
    {
        Enum_info info;
        info.add(Source_type::camera, "Camera", "Camera", "The source is a live camera");
        info.add(Source_type::pgr_file, "Pgr_file", "Pgr File", "The source is a pgr file");
        return info;
    }();
    return table;
}

void Tarsier_streamer_properties::create_properties(Property_owner& owner) const
{
    owner.add_property("source", prop::make_enum_choice_property(
                                     "Source Type",
                                     "Indicates whether a Ladybug Camera or a PGR recording is used as input.",
                                     source_type_enum_info(), static_cast<Enum_info::value_type>(source)));
    owner.add_property("frame_rate",
                       prop::make_double_property(
                           "Framerate",
                           "Framerate of the camera.\nThis options is only used when the Source Type is set to "
                           "'Camera'.",
                           frame_rate));
    owner.add_property("pgr_read_file_location",
                       file_path_property("Input PGR File Path",
                                          "Path to the PGR File to read from.\nThis option is only used when the "
                                          "Source Type is set to 'PGR File'.",
                                          input_pgr_file));
    owner.add_property("stitching_radius",
                       prop::make_double_property(
                           "Stitching Radius",
                           "Sphere radius used for stitching of the Ladybug images.\nThe value is in meters, and "
                           "should be similar to the distance to what the camera is looking at.",
                           stitching_radius));
    owner.add_property("pgr_write_file_location",
                       file_path_property("Output PGR File Path",
                                          "The path where a PGR file will be written to.\nThis option is only used "
                                          "when using 'Camera' as the Source Type.\nIf empty, no PGR file will be "
                                          "written.",
                                          output_pgr_file));
    owner.add_property("flip_image", prop::make_bool_property(
                                         "Flip Image",
                                         "Flip the image.\nWhen images are upside down, set this property to 'true'.",
                                         flip_image));
    owner.add_property("nadir_file_location",
                       file_path_property("Nadir File Path", "The location of a nadir image file.", nadir_file));
    owner.add_property("number_of_streams",
                       keldo::gst::pgr::make_number_of_streams_property(number_of_streams));
}

void Tarsier_streamer_properties::read(const Property_access& properties)
{
    source = source_type_enum_info().enum_from_storage_string<Source_type>(prop::read_string(properties, "source"));
    input_pgr_file = read_file_path(properties, "pgr_read_file_location");
    stitching_radius = prop::read_double(properties, "stitching_radius");
    output_pgr_file = read_file_path(properties, "pgr_write_file_location");
    frame_rate = prop::read_double(properties, "frame_rate");
    flip_image = prop::read_bool(properties, "flip_image");
    nadir_file = read_file_path(properties, "nadir_file_location");
    number_of_streams = prop::read_unsigned(properties, "number_of_streams");
}

} // namespace keldo::cmp::plg::streamer::tarsier
