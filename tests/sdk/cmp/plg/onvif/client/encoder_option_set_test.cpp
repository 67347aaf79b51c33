// The choices and range texts made from a device's encoder options and its
// current encoder configuration.
#include "keldo/cmp/plg/onvif/client/encoder_option_set.h"
#include "keldo/exception.h"

#include <gtest/gtest.h>

namespace keldo::cmp::plg::onvif::client
{
namespace
{

namespace tt = keldo::ext::gsoap::onvif::data::tt;
using Range = tt::Int_interval;

// The pair holds the frame rate first and the encoding interval second. Without it the
// configuration has no rate control at all, so only the resolution can influence the option set.
tt::Video_encoder_configuration current(std::optional<std::pair<int, int>> rate_and_interval = std::nullopt,
                                        tt::Video_resolution resolution = {640, 480})
{
    std::shared_ptr<tt::Video_rate_control> rate;
    if (rate_and_interval)
        rate = std::make_shared<tt::Video_rate_control>(rate_and_interval->first, rate_and_interval->second, 2000);
    return tt::Video_encoder_configuration(
        tt::Configuration_entity("encoder", "enc1"), tt::Video_encoding::h264, resolution, 5.0f, rate, nullptr,
        nullptr, tt::Multicast_configuration(tt::Ip_address(tt::Ip_type::ipv4, "0.0.0.0", std::nullopt), 0, 1, false),
        0);
}

// The defaults keep a test to the one range it is about: a single interval and one resolution that
// differs from both the current one and the H.264 one.
std::shared_ptr<tt::Jpeg_options> jpeg(Range frame_rates, Range intervals = Range::closed(1, 1),
                                       std::vector<tt::Video_resolution> resolutions = {{1280, 720}})
{
    return std::make_shared<tt::Jpeg_options>(std::move(resolutions), frame_rates, intervals);
}

// The range 1 to 60 is fixed for every caller and is the one that shows up as the GOV length text.
std::shared_ptr<tt::H264_options> h264(Range frame_rates, Range intervals = Range::closed(1, 1),
                                       std::vector<tt::H264_profile> profiles = {tt::H264_profile::main},
                                       std::vector<tt::Video_resolution> resolutions = {{1920, 1080}})
{
    return std::make_shared<tt::H264_options>(std::move(resolutions), Range::closed(1, 60), frame_rates, intervals,
                                              std::move(profiles));
}

// A null pointer means the device does not offer that encoding. The slot between JPEG and H.264 is
// null in every test here.
tt::Video_encoder_configuration_options options(std::shared_ptr<tt::Jpeg_options> j,
                                                std::shared_ptr<tt::H264_options> h,
                                                std::shared_ptr<tt::Video_encoder_options_extension> e = nullptr,
                                                Range quality = Range::closed(0, 10))
{
    return tt::Video_encoder_configuration_options(quality, std::move(j), nullptr, std::move(h), std::move(e));
}

// The choices are the union over the encodings, keyed by value, and each text lists the encodings
// that offer it. Rates 1 to 30 and 1 to 25 merge to 30 entries: 25 carries both names on separate
// lines, 26 only JPEG.
TEST(Encoder_option_set, frame_rates_name_the_encodings_that_offer_them)
{
    const auto set = make_encoder_option_set(current(),
                                             options(jpeg(Range::closed(1, 30)), h264(Range::closed(1, 25))));
    ASSERT_EQ(set->frame_rates.size(), 30u);
    EXPECT_EQ(set->frame_rates.begin()->first, 1.0);
    EXPECT_EQ(set->frame_rates.at(25.0), "JPEG\nH.264");
    EXPECT_EQ(set->frame_rates.at(26.0), "JPEG");
    EXPECT_EQ(set->frame_rates.at(30.0), "JPEG");
    EXPECT_EQ(set->frame_rate_range_text, "Range for JPEG: 1 - 30.\nRange for H.264: 1 - 25.");
    EXPECT_EQ(set->quality_minimum, 0);
    EXPECT_EQ(set->quality_maximum, 10);
    EXPECT_EQ(set->quality_range_text, "Range: 0 - 10.");
    // Each choice has a value, a text to display and a description. The value is spelled
    // differently from the text: "Jpeg" against "JPEG", "H264" against "H.264".
    ASSERT_EQ(set->encodings.size(), 2u);
    EXPECT_EQ(set->encodings[0].value, "Jpeg");
    EXPECT_EQ(set->encodings[0].display_text.str(), "JPEG");
    EXPECT_EQ(set->encodings[0].description.str(), "JPEG.");
    EXPECT_EQ(set->encodings[1].value, "H264");
    // JPEG options carry no such range, so JPEG gets no line here, unlike in the frame rate text.
    EXPECT_EQ(set->gov_length_range_text, "Range for H.264: 1 - 60.");
    // Bitrate ranges come only with the extension form, which is null in this test, so the text is
    // absent rather than empty.
    EXPECT_FALSE(set->bitrate_range_text);
    // The current resolution joins those of every encoding.
    EXPECT_EQ(set->resolutions, (std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>{
                                    {{640, 480}, "JPEG\nH.264"}, {{1280, 720}, "JPEG"}, {{1920, 1080}, "H.264"}}));
}

// A configuration may already use a value outside the range its device reports. The range is then
// stretched to include it, so the value in use stays among the choices.
TEST(Encoder_option_set, current_values_widen_the_ranges_of_each_encoding)
{
    struct Row
    {
        std::pair<int, int> rate_and_interval;
        const char* rate_text;
        const char* interval_text;
        double highest_rate;
    };
    // The device reports rates 1 to 30 and intervals 1 to 3. A current rate of 50 lifts the first
    // to 1 - 50, while 10 lies inside and changes nothing. An interval of 2 likewise fits, and 7
    // stretches the second to 1 - 7. The two ranges widen independently of each other.
    const Row rows[] = {
        {{50, 1}, "Range for JPEG: 1 - 50.", "Range for JPEG: 1 - 3.", 50},
        {{10, 2}, "Range for JPEG: 1 - 30.", "Range for JPEG: 1 - 3.", 30},
        {{10, 7}, "Range for JPEG: 1 - 30.", "Range for JPEG: 1 - 7.", 30},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.rate_text);
        const auto set = make_encoder_option_set(
            current(row.rate_and_interval), options(jpeg(Range::closed(1, 30), Range::closed(1, 3)), nullptr));
        EXPECT_EQ(set->frame_rate_range_text, row.rate_text);
        EXPECT_EQ(set->interval_range_text, row.interval_text);
        // The map is ordered by rate, so its last key is the highest choice. This shows that the
        // widened range is enumerated too, not just written in the text.
        EXPECT_EQ(set->frame_rates.rbegin()->first, row.highest_rate);
    }
    // Without a rate control nothing widens.
    const auto set = make_encoder_option_set(current(), options(jpeg(Range::closed(1, 30)), nullptr));
    EXPECT_EQ(set->frame_rate_range_text, "Range for JPEG: 1 - 30.");
}

TEST(Encoder_option_set, wide_ranges_give_texts_but_no_choices)
{
    // Each range is judged on its own: 1000 intervals are too many to list, yet the 25 frame rates
    // beside them still become choices. The text is made either way, so the user can still be told
    // the limits.
    const auto set = make_encoder_option_set(
        current(), options(nullptr, h264(Range::closed(1, 25), Range::closed(1, 1000))));
    EXPECT_TRUE(set->encoding_intervals.empty());
    EXPECT_EQ(set->interval_range_text, "Range for H.264: 1 - 1000.");
    EXPECT_EQ(set->frame_rates.size(), 25u);
    // A device may report a range of billions: no value is enumerated.
    const auto huge = make_encoder_option_set(
        current(), options(nullptr, h264(Range::closed(1, 2000000000), Range::closed(1, 2))));
    // Here the roles are swapped: the rates are left out and the two intervals are listed.
    EXPECT_TRUE(huge->frame_rates.empty());
    EXPECT_EQ(huge->encoding_intervals.size(), 2u);
}

// The display text is prefixed with the encoding, while the value stays the bare profile name. The
// order is the one the device reported.
TEST(Encoder_option_set, profiles_are_named_after_their_encoding)
{
    const auto set = make_encoder_option_set(
        current(), options(nullptr, h264(Range::closed(1, 25), Range::closed(1, 1),
                                         {tt::H264_profile::baseline, tt::H264_profile::high})));
    ASSERT_EQ(set->profiles.size(), 2u);
    EXPECT_EQ(set->profiles[0].value, "Baseline");
    EXPECT_EQ(set->profiles[0].display_text.str(), "H.264 - Baseline");
    EXPECT_EQ(set->profiles[0].description.str(), "H.264");
    EXPECT_EQ(set->profiles[1].value, "High");
    EXPECT_EQ(set->profiles[1].display_text.str(), "H.264 - High");
}

TEST(Encoder_option_set, the_extension_form_adds_bitrate_ranges)
{
    // Copies plain JPEG options and adds a bitrate range. The rates 2 to 12 differ from the 1 to
    // 30 of the plain form, so the frame rate text reveals which of the two was used.
    auto second = std::make_shared<tt::Jpeg_options2>(*jpeg(Range::closed(2, 12)), Range::closed(64, 8192));
    auto extension = std::make_shared<tt::Video_encoder_options_extension>(second, nullptr, nullptr);
    const auto set = make_encoder_option_set(current(), options(jpeg(Range::closed(1, 30)), nullptr, extension));
    EXPECT_EQ(set->bitrate_range_text, "Range for JPEG: 64 - 8192.");
    // The extension's form replaces the plain one.
    EXPECT_EQ(set->frame_rate_range_text, "Range for JPEG: 2 - 12.");
}

// An option that cannot be converted makes the whole call throw; it is not skipped to return the
// rest. The type of the exception depends on the step that failed.
TEST(Encoder_option_set, bad_options_abandon_the_set)
{
    // A quality range without maximum.
    EXPECT_THROW(make_encoder_option_set(current(), options(nullptr, nullptr, nullptr, Range(0, true, 10, false))),
                 Interval_exception);
    // A lower interval bound of -1 fails the checked conversion, even though the upper bound of 2
    // would pass.
    EXPECT_THROW(make_encoder_option_set(current(), options(jpeg(Range::closed(1, 30), Range::closed(-1, 2)), nullptr)),
                 Bad_cast_to);
    // This time the options are fine and the current configuration is at fault: its width of -1
    // cannot become one of the unsigned resolution keys.
    EXPECT_THROW(make_encoder_option_set(current(std::nullopt, {-1, 480}), options(jpeg(Range::closed(1, 30)), nullptr)),
                 Bad_cast_to);
    // The profile is cast from the bare number 9. It ends in out_of_range instead of being dropped
    // from the choices.
    EXPECT_THROW(make_encoder_option_set(current(), options(nullptr, h264(Range::closed(1, 25), Range::closed(1, 1),
                                                                          {static_cast<tt::H264_profile>(9)}))),
                 std::out_of_range);
}

} // namespace
} // namespace keldo::cmp::plg::onvif::client
