// The shared "media_codec" and "pixel_format" declarations of grabbers that
// let the user force what their video messages declare: integer properties
// whose choices are the given codec ids or pixel formats, shown by name.
#pragma once

#include "keldo/cmp/prop/property_definition_record.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace keldo::cmp::prop
{

// Tags that name the two definitions in log lines.
struct Media_codec
{
};
struct Pixel_format
{
};

// One choice per value, in order, named by the codec or pixel format name
// table; a value that the table lacks throws std::out_of_range.
Integer_property_definition_record::Choices media_codec_choices(const std::vector<std::int32_t>& values);
Integer_property_definition_record::Choices pixel_format_choices(const std::vector<std::int32_t>& values);

Integer_property_definition_record
media_codec_property_definition(Message_text display_name, Message_text description,
                                std::optional<std::int32_t> value, const std::vector<std::int32_t>& values,
                                std::optional<Message_text> extra_text = std::nullopt);
Integer_property_definition_record
pixel_format_property_definition(Message_text display_name, Message_text description,
                                 std::optional<std::int32_t> value, const std::vector<std::int32_t>& values,
                                 std::optional<Message_text> extra_text = std::nullopt);

} // namespace keldo::cmp::prop
