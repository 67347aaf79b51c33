// The Ladybug image data format that a stitching element takes as input: one
// text property "jpeg_data_fomat" (the key is persisted in pipeline files as
// spelt) chosen from an allowed list, and the element's text for it.
#pragma once

#include "keldo/cmp/property_container.h"
#include "keldo/gst/pgr/ladybug_stream_tables.h"

#include <string>
#include <vector>

namespace keldo::gst::pgr
{

class Data_format_property
{
  public:
    static const std::string& key();

    // Color_sep_jpeg8, with the four JPEG formats allowed.
    Data_format_property();

    void set_allowed_formats(std::vector<Ladybug_data_format> formats) { allowed_formats_ = std::move(formats); }
    const std::vector<Ladybug_data_format>& allowed_formats() const { return allowed_formats_; }

    // An empty allowed list throws keldo::cmp::Bad_property_value_list.
    void create_properties(cmp::Property_owner& owner) const;
    // A text outside the table throws keldo::Bad_enum_storage_string.
    void read(const cmp::Property_access& properties);

    Ladybug_data_format value() const { return value_; }
    void set_value(Ladybug_data_format value) { value_ = value; }

    // "jpeg8", "jpeg_half_height8", "jpeg12" or "jpeg_half_height12"; any
    // other format is logged at Error and gives "unsupported".
    std::string element_format_text() const;

  private:
    Ladybug_data_format value_ = Ladybug_data_format::color_sep_jpeg8;
    std::vector<Ladybug_data_format> allowed_formats_;
};

} // namespace keldo::gst::pgr
