#include "keldo/cmp/prop/codec_property_definitions.h"

#include "keldo/pb/container/codec_name_tables.h"

namespace keldo::cmp::prop
{

namespace
{

Integer_property_definition_record::Choices named_choices(const keldo::pb::container::Enum_name_table& names,
                                                          const std::vector<std::int32_t>& values)
{
    Integer_property_definition_record::Choices choices;
    for (const std::int32_t value : values)
        choices.push_back({value, Message_text(names.name(value), true), Message_text("", true)});
    return choices;
}

} // namespace

Integer_property_definition_record::Choices media_codec_choices(const std::vector<std::int32_t>& values)
{
    return named_choices(keldo::pb::container::media_codec_name_table(), values);
}

Integer_property_definition_record::Choices pixel_format_choices(const std::vector<std::int32_t>& values)
{
    return named_choices(keldo::pb::container::pixel_format_name_table(), values);
}

Integer_property_definition_record media_codec_property_definition(Message_text display_name,
                                                                   Message_text description,
                                                                   std::optional<std::int32_t> value,
                                                                   const std::vector<std::int32_t>& values,
                                                                   std::optional<Message_text> extra_text)
{
    return Integer_property_definition_record("media_codec", std::move(display_name), std::move(description),
                                              std::move(extra_text), value, media_codec_choices(values));
}

Integer_property_definition_record pixel_format_property_definition(Message_text display_name,
                                                                    Message_text description,
                                                                    std::optional<std::int32_t> value,
                                                                    const std::vector<std::int32_t>& values,
                                                                    std::optional<Message_text> extra_text)
{
    return Integer_property_definition_record("pixel_format", std::move(display_name), std::move(description),
                                              std::move(extra_text), value, pixel_format_choices(values));
}

} // namespace keldo::cmp::prop
