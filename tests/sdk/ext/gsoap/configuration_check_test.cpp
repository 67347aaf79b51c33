// Checks of changed configurations against the device's options, and the use
// counts that profiles keep on their configurations.
#include "keldo/ext/gsoap/onvif/data/tt/options.h"
#include "keldo/ext/gsoap/onvif/data/tt/profile.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

namespace tt = keldo::ext::gsoap::onvif::data::tt;
using I = keldo::Interval<std::int32_t>;

tt::Multicast_configuration multicast()
{
    return tt::Multicast_configuration(
        tt::Ip_address(tt::Ip_type::ipv4, std::string("0.0.0.0"), std::nullopt), 0, 0, false);
}

// The defaults fit the options below except for the frame rate of 100 and, with the extension, the
// bit rate of 4000. A test case changes one or two fields and leaves the rest, so its result can
// be put down to those.
struct Encoder
{
    tt::Video_encoding encoding = tt::Video_encoding::h264;
    tt::Video_resolution resolution{1920, 1080};
    std::int32_t frame_rate_limit = 100;
    std::int32_t bitrate_limit = 4000;
    std::int32_t gov_length = 25;
    tt::H264_profile profile = tt::H264_profile::high;
    float quality = 1;
    // When false, the built configuration has a null rate-control part and both limits above go
    // unused.
    bool rate_control = true;
};

tt::Video_encoder_configuration configuration(const Encoder& e)
{
    return tt::Video_encoder_configuration(
        tt::Configuration_entity("Encoder", "VE_1"), e.encoding, e.resolution, e.quality,
        e.rate_control ? std::make_shared<tt::Video_rate_control>(e.frame_rate_limit, 1, e.bitrate_limit)
                       : nullptr,
        nullptr, std::make_shared<tt::H264_configuration>(e.gov_length, e.profile), multicast(), 0);
}

// H.264 options: 1920x1080, frame rate [25, 25], GOV [25, 25], profile High;
// quality [1, 1]; with the extension a bit-rate range of [500, 2000].
tt::Video_encoder_configuration_options_map options(bool with_extension, I gov = I::closed(25, 25))
{
    // The frame-rate range is the second of the three intervals, after the GOV range; the test for
    // open bounds replaces it by name.
    auto h264 = std::make_shared<tt::H264_options>(std::vector<tt::Video_resolution>{{1920, 1080}}, gov,
                                                   I::closed(25, 25), I::closed(1, 1),
                                                   std::vector<tt::H264_profile>{tt::H264_profile::high});
    std::shared_ptr<tt::Video_encoder_options_extension> extension;
    // The bit-rate range exists only here, beside a copy of the H.264 options. Without the
    // extension there is nothing to hold a bit rate against, and 4000 passes as it is.
    if (with_extension)
        extension = std::make_shared<tt::Video_encoder_options_extension>(
            nullptr, nullptr, std::make_shared<tt::H264_options2>(*h264, I::closed(500, 2000)));
    // The key must equal the token that configuration() gives its encoder, because the options are
    // looked up by it.
    return {{"VE_1", std::make_shared<tt::Video_encoder_configuration_options>(I::closed(1, 1), nullptr,
                                                                               nullptr, h264, extension)}};
}

TEST(Video_encoder_configuration_check, accepts_refuses_and_clamps_as_the_options_allow)
{
    // The last three fields are the values expected in the configuration after the check, not the
    // ones put in.
    struct Case
    {
        const char* name;
        Encoder encoder;
        bool with_extension;
        bool accepted;
        bool adjusted;
        std::int32_t frame_rate_limit;
        std::int32_t bitrate_limit;
        float quality;
    };
    Encoder plain;
    Encoder gov_50 = plain;
    gov_50.gov_length = 50;
    Encoder main_profile = plain;
    main_profile.profile = tt::H264_profile::main;
    Encoder other_resolution = plain;
    other_resolution.resolution = {1920, 1081};
    // The JPEG case finds no options because the map is filled with H.264 options only.
    Encoder jpeg = plain;
    jpeg.encoding = tt::Video_encoding::jpeg;
    Encoder in_range = plain;
    in_range.frame_rate_limit = 25;
    Encoder half_quality = in_range;
    half_quality.quality = 0.5f;
    Encoder no_rate_control = plain;
    no_rate_control.rate_control = false;
    // Accepted and adjusted are independent. A GOV length of 50 is refused and not moved to 25,
    // yet the frame rate is still clamped from 100 to 25. A resolution or encoding that is not
    // offered ends the check earlier, so the frame rate stays at 100. A frame rate or quality out
    // of range never causes a refusal; it is clamped.
    const Case cases[] = {
        {"frame rate 100 into [25, 25]", plain, false, true, true, 25, 4000, 1},
        {"GOV 50 outside [25, 25], still clamped", gov_50, false, false, true, 25, 4000, 1},
        {"profile not supported", main_profile, false, false, true, 25, 4000, 1},
        {"resolution not offered", other_resolution, false, false, false, 100, 4000, 1},
        {"no options for the encoding", jpeg, false, false, false, 100, 4000, 1},
        {"nothing to change", in_range, false, true, false, 25, 4000, 1},
        {"quality 0.5 into [1, 1]", half_quality, false, true, true, 25, 4000, 1.0f},
        {"bit rate into the extension's range", in_range, true, true, true, 25, 2000, 1},
        {"no rate control", no_rate_control, false, true, false, 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Not const, because the check corrects the configuration in place.
        auto configured = configuration(c.encoder);
        const auto result = tt::check_video_encoder_configuration(options(c.with_extension), configured);
        EXPECT_EQ(result.accepted, c.accepted);
        EXPECT_EQ(result.adjusted, c.adjusted);
        // Without rate control there are no limits to compare, and the zeros in that row are not
        // used.
        if (configured.rate_control)
        {
            EXPECT_EQ(configured.rate_control->frame_rate_limit, c.frame_rate_limit);
            EXPECT_EQ(configured.rate_control->bitrate_limit, c.bitrate_limit);
        }
        EXPECT_EQ(configured.quality, c.quality);
    }
}

// A missing token and a range that cannot be clamped to are exceptions, while an unsuitable value
// is merely not accepted.
TEST(Video_encoder_configuration_check, needs_options_for_the_token_and_closed_ranges)
{
    auto configured = configuration(Encoder{});
    configured.token = "VE_2";
    EXPECT_THROW(tt::check_video_encoder_configuration(options(false), configured), std::out_of_range);

    // An open GOV bound excludes the value equal to it, without an exception.
    auto at_bound = configuration(Encoder{});
    // The GOV length of 25 lies on the open lower bound and so outside the range. It is only
    // tested for being inside, never clamped, which is why an open bound does no harm here.
    EXPECT_FALSE(
        tt::check_video_encoder_configuration(options(false, I(25, false, 30, true)), at_bound).accepted);

    auto open = options(false);
    // The frame rate is clamped and needs closed bounds. The exception comes even though 100 lies
    // above the range, on the side of the closed bound 30.
    open.begin()->second->h264->frame_rate_range = I(25, false, 30, true);
    auto clamped = configuration(Encoder{});
    EXPECT_THROW(tt::check_video_encoder_configuration(open, clamped), keldo::Interval_exception);
}

TEST(Ptz_configuration_check, accepts_any_configuration_unchanged)
{
    const tt::Ptz_configuration configuration(tt::Configuration_entity("PTZ", "PTZ_1"), "Node_1");
    const auto result = tt::check_ptz_configuration(configuration);
    EXPECT_TRUE(result.accepted);
    EXPECT_FALSE(result.adjusted);
}

// Building a profile adds a use to each configuration it holds, exchanging one moves the use, and
// destroying the profile takes it away.
TEST(Profile_use_counts, follow_the_profiles_that_hold_a_configuration)
{
    auto a = std::make_shared<tt::Audio_source_configuration>(tt::Configuration_entity("A", "AS_A"), "S");
    auto b = std::make_shared<tt::Audio_source_configuration>(tt::Configuration_entity("B", "AS_B"), "S");
    auto encoder = std::make_shared<tt::Video_encoder_configuration>(configuration(Encoder{}));
    {
        tt::Profile first("First", nullptr, a, encoder, nullptr, nullptr, "P_1", std::nullopt);
        // The second profile shares the encoder with the first, hence a count of 2, but holds no
        // audio source, so a stays at 1.
        const tt::Profile second("Second", nullptr, nullptr, encoder, nullptr, nullptr, "P_2", std::nullopt);
        EXPECT_EQ(a->use_count, 1);
        EXPECT_EQ(encoder->use_count, 2);

        // The old configuration must lose its use as the new one gains it: a goes from 1 to 0 and
        // b from 0 to 1.
        first.set_audio_source_configuration(b);
        EXPECT_EQ(a->use_count, 0);
        EXPECT_EQ(b->use_count, 1);
        first.set_audio_source_configuration(nullptr);
        EXPECT_EQ(b->use_count, 0);
        // Puts a back so that the destructor has an audio source to release at the end of the
        // block.
        first.set_audio_source_configuration(a);
    }
    EXPECT_EQ(a->use_count, 0);
    EXPECT_EQ(encoder->use_count, 0);
}

// The same request is assigned to two entities, so the difference in the results comes from how
// the targets were constructed.
TEST(Configuration_entity, takes_over_a_request_as_its_use_count_management_says)
{
    tt::Configuration_entity device("Device", "T_1");
    // Brings the count to 1, a value that differs from the request's 5, so that keeping it can be
    // told from copying it.
    device.add_use();
    tt::Configuration_entity converted(0, "Request", 7, "T_9");
    const tt::Configuration_entity request(0, "Renamed", 5, "T_2");

    device.assign_from_request(request);
    // An entity that counts its own uses takes the new name but keeps its count and token. Taking
    // 5 over would break the count of the profiles holding it, and a new token would break
    // look-ups.
    EXPECT_EQ(device.name, "Renamed");
    EXPECT_EQ(device.use_count, 1);
    EXPECT_EQ(device.token, "T_1");

    converted.assign_from_request(request);
    // An entity built with an explicit count takes everything from the request: 7 becomes 5 and
    // T_9 becomes T_2.
    EXPECT_EQ(converted.use_count, 5);
    EXPECT_EQ(converted.token, "T_2");
}

} // namespace
