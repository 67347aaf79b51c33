/*
 * Builds eight encoder property definitions with defaults, then passes them through a fixed life
 * cycle: stored values are read in, the definitions are added to an owner, and live values are
 * read back. In apply, a device's option set becomes choices, limits and range texts on the same
 * records, while the current values are kept. Two local templates do the common work there: one
 * rebuilds a record with an extra text, the other keeps the current value among the offered
 * choices. Nothing here locks, so callers must not change one set from two threads at once.
 */
#include "keldo/cmp/plg/onvif/client/encoder_property_set.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/prop/shared_property_definitions.h"

#include <sstream>

namespace keldo::cmp::plg::onvif::client
{
namespace
{

// Makes a new record, because the extra text and the choices are passed in through the constructor
// here. Whatever the constructor does not take has to be carried over by hand below; an attribute
// added to the record later needs a line here too, or apply would drop it.
template <typename T>
prop::Property_definition_record<T> with_extra_text(const prop::Property_definition_record<T>& record,
                                                    const std::optional<std::string>& extra_text,
                                                    typename prop::Property_definition_record<T>::Choices choices)
{
    std::optional<Message_text> extra;
    // Without a range text the extra stays empty, so a text from an earlier apply does not survive
    // the next one.
    if (extra_text)
        extra = Message_text(*extra_text, false);
    prop::Property_definition_record<T> copy(record.id(), record.display_name(), record.description(), extra,
                                             record.value(), std::move(choices));
    // Limits are not constructor arguments. The old ones are copied, and a caller that wants
    // others sets them on the result.
    copy.set_limits(record.minimum(), record.maximum(), record.step());
    copy.value_attributes() = record.value_attributes();
    return copy;
}

// The device's choices, and the definition's own value as a further choice
// when the device does not offer it: a stored value stays the value (and
// what initialise writes) instead of making the property impossible.
template <typename T>
std::vector<prop::Property_choice<T>> with_value_among(std::vector<prop::Property_choice<T>> choices,
                                                       const std::optional<T>& value, const std::string& text)
{
    // An empty list is returned empty. Adding the value to it would turn a property without
    // choices into one whose single choice is the current value.
    if (!value || choices.empty())
        return choices;
    for (const auto& choice : choices)
        if (choice.value == *value)
            return choices;
    // The extra value goes to the end, not into sorted position: choices 1, 2, 3 with a stored 10
    // become 1, 2, 3, 10. Its text serves both as name and as description, since the device gave
    // no range text for it.
    choices.push_back({*value, Message_text(text, false), Message_text(text, false)});
    return choices;
}

// Stream formatting drops trailing zeros: 25.0 gives "25" and 12.5 gives "12.5", where
// std::to_string would give "25.000000". The default precision is six significant digits.
std::string number_text(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace

// Quality and encoding interval start with a value of 1, and apply depends on both having one, as
// it unwraps them without a check. No limits are set here; those for quality arrive with the
// device's options.
Encoder_property_set::Encoder_property_set()
    : video_encoding("video_encoding", "Video Encoding", "The video encoding format.", std::nullopt,
                     std::string()),
      resolution(prop::Resolution_property_group::Value{800, 600}),
      video_quality("video_quality", "Video Quality", "Relative value for the video quality.", std::nullopt, 1.0),
      framerate(prop::framerate_property_definition(1.0)),
      encoding_interval("encoding_interval", "Encoding Interval",
                        "The video stream contains one encoded image per encoding interval of the frames.\n"
                        "So an encoding interval value of 1 means that all frames are encoded.",
                        std::nullopt, 1u),
      kbitrate("kbitrate", "Bitrate",
               "Number of kilobits per second of the video stream.\n"
               "Determines the size and quality of the video stream.",
               std::nullopt, 10000.0),
      gov_length("gov_length", "GOV Length",
                 "The GOV length (Group Of Video images) determines the amount of frames\n"
                 "between two encoded key frames.\n\n"
                 "By increasing the GOV length, the number of frames between key frames are\n"
                 "increased. This results in a lower bitrate at the cost of error resilience.\n\n"
                 "A GOV length of 1 would result in every frame being a key frame, a length of\n"
                 "2 would indicate that every second image is a key frame, and a value of 3\n"
                 "would result in a key frame being generated every third frame, etc.\n\n"
                 "Only relevant for MPEG4 and H.264.",
                 std::nullopt, 1u),
      video_encoding_profile("video_encoding_profile", "Video Encoding Profile",
                             "The video encoding profile that will be used.\n\nOnly relevant for MPEG4 and H.264.",
                             std::nullopt, std::string())
{
}

void Encoder_property_set::read_stored_values(const Property_id_to_value_map& values)
{
    builtin::read_stored_property_group<prop::Video_encoding>(video_encoding, values);
    // Resolution is a group with its own read method rather than a single record, so it goes
    // through the variant that takes a callable.
    builtin::read_property_group_by<prop::Resolution>([&] { resolution.read_stored_value(values); });
    builtin::read_stored_property_group<prop::Video_quality>(video_quality, values);
    builtin::read_stored_property_group<prop::Framerate>(framerate, values);
    builtin::read_stored_property_group<prop::Encoding_interval>(encoding_interval, values);
    builtin::read_stored_property_group<prop::Kbitrate>(kbitrate, values);
    builtin::read_stored_property_group<prop::Gov_length>(gov_length, values);
    builtin::read_stored_property_group<prop::Video_encoding_profile>(video_encoding_profile, values);
}

// Registers the definitions as they are at this moment, so stored values and device options have
// to be applied before this call to be part of what the owner receives.
void Encoder_property_set::add_definitions(Property_owner& owner) const
{
    builtin::add_property_group<prop::Video_encoding>(owner, video_encoding);
    builtin::add_property_group_by<prop::Resolution>([&] { resolution.add_definitions(owner); });
    builtin::add_property_group<prop::Video_quality>(owner, video_quality);
    builtin::add_property_group<prop::Framerate>(owner, framerate);
    builtin::add_property_group<prop::Encoding_interval>(owner, encoding_interval);
    builtin::add_property_group<prop::Kbitrate>(owner, kbitrate);
    builtin::add_property_group<prop::Gov_length>(owner, gov_length);
    builtin::add_property_group<prop::Video_encoding_profile>(owner, video_encoding_profile);
}

// Unlike the stored values, these reads have no guard: an exception passes to the caller, and the
// properties after it keep their earlier values.
void Encoder_property_set::read_values(const Property_access& properties)
{
    video_encoding.read_value(properties);
    resolution.read(properties);
    video_quality.read_value(properties);
    framerate.read_value(properties);
    encoding_interval.read_value(properties);
    kbitrate.read_value(properties);
    gov_length.read_value(properties);
    video_encoding_profile.read_value(properties);
}

// Works through the properties one by one, so an exception leaves those before it already updated
// and those after it untouched.
void Encoder_property_set::apply(const Encoder_option_set& options)
{
    video_encoding.set_value_and_choices(
        video_encoding.value(),
        with_value_among(options.encodings, video_encoding.value(), video_encoding.value().value_or("")));

    prop::Resolution_property_group::Choices resolutions;
    // The option set holds unsigned sizes, the resolution group signed ones, hence the casts.
    for (const auto& [size, text] : options.resolutions)
        resolutions.emplace(prop::Resolution_property_group::Value{static_cast<std::int32_t>(size.first),
                                                                   static_cast<std::int32_t>(size.second)},
                            Message_text(text, false));
    // Taken before the allowed list is replaced and set again afterwards, so that the value does
    // not depend on what the replacement does to it.
    const auto kept_resolution = resolution.value();
    // Same rule as for the other choices: the current size joins a list the device has filled, but
    // an empty list stays empty.
    if (kept_resolution && !resolutions.empty())
        resolutions.emplace(*kept_resolution, Message_text(prop::resolution_text(*kept_resolution), false));
    resolution.set_allowed_resolutions(std::move(resolutions));
    if (kept_resolution)
        resolution.set_value(kept_resolution);

    // Saved before the record is replaced. The new record gets no choices, since quality is
    // described by a range and not by a list.
    const double quality = video_quality.value().value();
    video_quality = with_extra_text(video_quality, options.quality_range_text, {});
    video_quality.set_value(quality);
    // These replace the limits that with_extra_text copied from the old record; the empty third
    // argument leaves quality without a step.
    video_quality.set_limits(static_cast<double>(options.quality_minimum.value()),
                             static_cast<double>(options.quality_maximum.value()), std::nullopt);

    prop::Double_property_definition_record::Choices rates;
    // The map is ordered by rate, so the choices come out ascending. The number becomes the name
    // and the encodings' text the description.
    for (const auto& [rate, text] : options.frame_rates)
        rates.push_back({rate, Message_text(number_text(rate), false), Message_text(text, false)});
    // The fallback 0 merely keeps the text expression valid when there is no frame rate; in that
    // case no choice is added and the text goes unused.
    rates = with_value_among(std::move(rates), framerate.value(), number_text(framerate.value().value_or(0)));
    framerate = with_extra_text(framerate, options.frame_rate_range_text, std::move(rates));
    // Clears the limits that were copied from the old record, leaving the choices and the range
    // text to describe what the device accepts.
    framerate.set_limits(std::nullopt, std::nullopt, std::nullopt);

    // Needed twice below: as the text of an added choice and as the value set on the new record.
    const std::uint32_t interval = encoding_interval.value().value();
    prop::Unsigned_property_definition_record::Choices intervals;
    for (const auto& [value, text] : options.encoding_intervals)
        intervals.push_back({value, Message_text(std::to_string(value), false), Message_text(text, false)});
    intervals = with_value_among(std::move(intervals), encoding_interval.value(), std::to_string(interval));
    encoding_interval = with_extra_text(encoding_interval, options.interval_range_text, std::move(intervals));
    encoding_interval.set_value(interval);

    // Bitrate and GOV length receive just a range text from the device; their own choices are
    // passed back in because the new record would otherwise have none.
    kbitrate = with_extra_text(kbitrate, options.bitrate_range_text, kbitrate.choices());
    gov_length = with_extra_text(gov_length, options.gov_length_range_text, gov_length.choices());
    video_encoding_profile.set_value_and_choices(video_encoding_profile.value(),
                                                 with_value_among(options.profiles, video_encoding_profile.value(),
                                                                  video_encoding_profile.value().value_or("")));
}

// Reads from source and writes to target; the definitions themselves stay unchanged.
void Encoder_property_set::copy_properties(Property_access& source, Property_owner_new& target) const
{
    prop::copy_property_if_present(video_encoding, source, target);
    resolution.copy_properties(source, target);
    prop::copy_property_if_present(video_quality, source, target);
    prop::copy_property_if_present(framerate, source, target);
    prop::copy_property_if_present(encoding_interval, source, target);
    prop::copy_property_if_present(kbitrate, source, target);
    prop::copy_property_if_present(gov_length, source, target);
    prop::copy_property_if_present(video_encoding_profile, source, target);
}

} // namespace keldo::cmp::plg::onvif::client
