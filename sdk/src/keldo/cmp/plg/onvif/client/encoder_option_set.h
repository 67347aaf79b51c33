// What an ONVIF device's video encoder accepts, as the choices and range
// texts of the encoder properties: made from the device's options and its
// current encoder configuration.
#pragma once

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/ext/gsoap/onvif/data/tt/media.h"
#include "keldo/ext/gsoap/onvif/data/tt/options.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::cmp::plg::onvif::client
{

struct Encoder_option_set
{
    using Choices = std::vector<prop::Property_choice<std::string>>;

    Choices encodings;
    // Width and height; each text names, one per line, the encodings that offer the key.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> resolutions;
    std::optional<std::int32_t> quality_minimum;
    std::optional<std::int32_t> quality_maximum;
    std::optional<std::string> quality_range_text;
    std::map<double, std::string> frame_rates;
    std::optional<std::string> frame_rate_range_text;
    std::map<std::uint32_t, std::string> encoding_intervals;
    std::optional<std::string> interval_range_text;
    std::optional<std::string> bitrate_range_text;
    std::optional<std::string> gov_length_range_text;
    Choices profiles;
};

// A frame-rate or interval range of more than this many values gives no
// choices, only its range text.
inline constexpr std::size_t max_encoder_choices = 100;

// Per encoding the device offers (JPEG, MPEG-4, H.264, the media extension's
// form with a bit-rate range preferred): its choice, its resolutions together
// with the current one, every integer frame rate and encoding interval of its
// ranges (widened to include the current frame-rate limit and interval), its
// profiles and the "Range for <encoding>: <a> - <b>." texts. A range bound
// that is not included throws keldo::Interval_exception, a negative
// resolution or interval keldo::Bad_cast_to, an unknown profile
// std::out_of_range.
std::unique_ptr<Encoder_option_set>
make_encoder_option_set(const keldo::ext::gsoap::onvif::data::tt::Video_encoder_configuration& current,
                        const keldo::ext::gsoap::onvif::data::tt::Video_encoder_configuration_options& options);

} // namespace keldo::cmp::plg::onvif::client
