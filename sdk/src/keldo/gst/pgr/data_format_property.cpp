/*
 * Offers the Ladybug input format as one text property, reads the chosen text back, and turns it
 * into the stitching element's own name for that format. create_properties and read go through the
 * same enum table, so the storage text written by one is the text the other looks up.
 */
#include "keldo/gst/pgr/data_format_property.h"

#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/log/logger.h"

#include <memory>

namespace keldo::gst::pgr
{

const std::string& Data_format_property::key()
{
    static const std::string id = "jpeg_data_fomat";
    return id;
}

Data_format_property::Data_format_property()
    : allowed_formats_{Ladybug_data_format::color_sep_jpeg8, Ladybug_data_format::color_sep_half_height_jpeg8,
                       Ladybug_data_format::color_sep_jpeg12, Ladybug_data_format::color_sep_half_height_jpeg12}
{
}

void Data_format_property::create_properties(cmp::Property_owner& owner) const
{
    // The choices keep the order of allowed_formats_, and each shows its display text while the
    // storage text is what read expects.
    const auto& table = ladybug_data_format_enum_info();
    cmp::Property_value_list choices;
    for (const auto format : allowed_formats_)
        choices.add(cmp::Property_value(table.storage_text(format)), table.display_text(format),
                    table.description(format));
    // The current value_ becomes the default, so set_value has to come before this call to change
    // what the property starts with.
    owner.add_property(key(), std::make_unique<cmp::Property>(
                                  "Input Image Type", "The type of images that are received.",
                                  cmp::Property_value(table.storage_text(value_)), std::move(choices),
                                  cmp::Property_dependencies(), cmp::default_property_attributes(),
                                  cmp::Property_attributes(), cmp::Property::single));
}

void Data_format_property::read(const cmp::Property_access& properties)
{
    // The lookup covers the whole table, not only allowed_formats_: "Raw8" reads as raw8, for
    // which element_format_text then gives "unsupported". An unknown text throws before the
    // assignment, so value_ keeps its previous format.
    value_ = ladybug_data_format_enum_info().enum_from_storage_string<Ladybug_data_format>(
        cmp::prop::read_string(properties, key()));
}

std::string Data_format_property::element_format_text() const
{
    switch (value_)
    {
    case Ladybug_data_format::color_sep_jpeg8:
        return "jpeg8";
    case Ladybug_data_format::color_sep_half_height_jpeg8:
        return "jpeg_half_height8";
    case Ladybug_data_format::color_sep_jpeg12:
        return "jpeg12";
    case Ladybug_data_format::color_sep_half_height_jpeg12:
        return "jpeg_half_height12";
    default:
        KELDO_LOG(Error, "Unsupported jpeg data format for gstreamer Ladybug component");
        return "unsupported";
    }
}

} // namespace keldo::gst::pgr
