/*
 * Publishes the encoder settings of one stream as six properties and reads them back into members.
 * The constructor derives the property keys from the suffix once, and create_properties and read
 * both use those stored keys, so several groups can share one owner as long as their suffixes
 * differ. The current members serve as defaults when the properties are created, and read
 * overwrites them. The two choice properties take their texts from the enum tables, and the other
 * four are plain integers.
 */
#include "keldo/gst/pgr/encode_properties_group.h"

#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"

#include <memory>

namespace keldo::gst::pgr
{

namespace
{

// Puts the stream's suffix into a display name: "Bitrate %s" with suffix "1" gives "Bitrate 1".
// The pattern needs exactly one %s, since the suffix is the one argument passed.
Message_text suffixed(const char* pattern, const std::string& suffix)
{
    return Message_text(cmp::plg::format_string(pattern, suffix), false);
}

// Builds a single-value text property limited to the given choices. The value is a storage text,
// like the values in the choices, so that the default can match one of them.
std::unique_ptr<cmp::Property> choice_property(Message_text display_name, Message_text description,
                                               const std::string& value, cmp::Property_value_list choices)
{
    return std::make_unique<cmp::Property>(std::move(display_name), std::move(description),
                                           cmp::Property_value(value), std::move(choices),
                                           cmp::Property_dependencies(), cmp::default_property_attributes(),
                                           cmp::Property_attributes(), cmp::Property::single);
}

} // namespace

// The keys are built from the member suffix_, because the parameter has already been moved from;
// suffix_ must therefore stay declared before keys_. The GOV key has no underscore before the
// suffix: suffix "1" gives "bitrate_value_1" but "gop_size1". Changing either spelling would
// change the key under which read looks for the value.
Encode_properties::Encode_properties(std::string suffix)
    : suffix_(std::move(suffix)),
      keys_{"encoding_type_" + suffix_,  "rate_control_type_" + suffix_,          "bitrate_value_" + suffix_,
            "peak_bitrate_value_" + suffix_, "constant_quality_parameter_" + suffix_, "gop_size" + suffix_}
{
}

void Encode_properties::create_properties(cmp::Property_owner& owner) const
{
    const auto& encodings = encoding_type_enum_info();
    cmp::Property_value_list encoding_choices;
    // allowed_encodings_ starts out empty, so set_allowed_encodings has to be called before the
    // properties are created.
    for (const auto encoding : allowed_encodings_)
        encoding_choices.add(cmp::Property_value(encodings.storage_text(encoding)), encodings.display_text(encoding),
                             encodings.description(encoding));
    // Both choice properties are built before the first add_property, so an exception while
    // building them leaves the owner without a partial group.
    auto encoding = choice_property(suffixed("Encoding Type %s", suffix_), "The type of video encoding to use.",
                                    encodings.storage_text(encoding_type_), std::move(encoding_choices));

    const auto& rates = rate_control_type_enum_info();
    cmp::Property_value_list rate_choices;
    // Rate control has no allowed list: every value in the table is offered for each stream.
    for (const auto value : rates.values())
        rate_choices.add(cmp::Property_value(rates.storage_text(value)), rates.display_text(value),
                         rates.description(value));
    auto rate_control =
        choice_property(suffixed("Rate Control Type %s", suffix_),
                        "The type of rate control to use for video encoding.", rates.storage_text(rate_control_),
                        std::move(rate_choices));

    owner.add_property(keys_.encoding_type, std::move(encoding));
    owner.add_property(keys_.rate_control, std::move(rate_control));
    owner.add_property(keys_.bitrate,
                       cmp::prop::make_int_property(
                           suffixed("Bitrate %s", suffix_),
                           "Bitrate value in Mbits per second used for the video encoding.\n\nWhen Constant "
                           "Bitrate is selected, this value will be a constant value.\nIf Variable Bitrate is "
                           "selected, this value will be an average.",
                           bitrate_));
    owner.add_property(
        keys_.peak_bitrate,
        cmp::prop::make_int_property(suffixed("Peak Bitrate %s", suffix_),
                                     "Maximum bitrate value in Mbits per second used for variable bitrate encoding.",
                                     peak_bitrate_));
    owner.add_property(keys_.constant_quality,
                       cmp::prop::make_int_property(suffixed("Constant Quality Parameter %s", suffix_),
                                                    "Constant quality value used for constant quality "
                                                    "encoding.\n\nUse a value between 1-30.",
                                                    constant_quality_));
    owner.add_property(
        keys_.gop_size,
        cmp::prop::make_int_property(
            suffixed("GOV Length %s", suffix_),
            "The GOV length (Group Of Video images) determines the amount of frames between two encoded key "
            "frames.\nBy increasing the GOV length, the number of frames between key frames are\nincreased. This "
            "results in a lower bitrate at the cost of error resilience.\n\nA GOV length of 1 would result in every "
            "frame being a key frame, a length of 2\nwould indicate that every second image is a key frame, and a "
            "value of 3 would\nresult in a key frame being generated every third frame, etc.",
            gop_size_));
}

// Members are assigned one after the other, so an exception leaves the earlier ones new and the
// later ones old. With a bad rate-control text, encoding_type_ has already changed while
// rate_control_ and the four integers keep their previous values.
void Encode_properties::read(const cmp::Property_access& properties)
{
    encoding_type_ = encoding_type_enum_info().enum_from_storage_string<Encoding_type>(
        cmp::prop::read_string(properties, keys_.encoding_type));
    rate_control_ = rate_control_type_enum_info().enum_from_storage_string<Rate_control_type>(
        cmp::prop::read_string(properties, keys_.rate_control));
    // The integers are taken over as read; the range 1-30 for constant quality stands only in the
    // property's description.
    bitrate_ = cmp::prop::read_int(properties, keys_.bitrate);
    peak_bitrate_ = cmp::prop::read_int(properties, keys_.peak_bitrate);
    constant_quality_ = cmp::prop::read_int(properties, keys_.constant_quality);
    gop_size_ = cmp::prop::read_int(properties, keys_.gop_size);
}

} // namespace keldo::gst::pgr
