// The encoder settings a profile's record starts from: the configuration's
// own values where it has them, else the device's options, else defaults.
#include "onvif_extension_discoverer.h"

#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace tt = ext::gsoap::onvif::data::tt;
using xtn::onvif::profile_encoder_settings;

// Both ends belong to the interval. The expectations below mostly pick the lower end; the bit rate
// of the extension's JPEG options picks the upper one.
tt::Int_interval range(std::int32_t a, std::int32_t b)
{
    return tt::Int_interval::closed(a, b);
}

// Builds a configuration in which a null part means that the device did not send it, so a row
// names only the parts it is about. Resolution and quality are the same in all rows of the table;
// width is a parameter only for the test of negative values. The multicast part just completes the
// object, and no expectation reads it.
tt::Video_encoder_configuration configuration(tt::Video_encoding encoding,
                                              std::shared_ptr<tt::Video_rate_control> rate = nullptr,
                                              std::shared_ptr<tt::Mpeg4_configuration> mpeg4 = nullptr,
                                              std::shared_ptr<tt::H264_configuration> h264 = nullptr,
                                              std::int32_t width = 1280)
{
    return tt::Video_encoder_configuration(
        tt::Configuration_entity("encoder", "enc1"), encoding, tt::Video_resolution(width, 720), 4.5f,
        std::move(rate), std::move(mpeg4), std::move(h264),
        tt::Multicast_configuration(tt::Ip_address(tt::Ip_type::ipv4, std::string("0.0.0.0"), std::nullopt),
                                    0, 1, false),
        0);
}

// The options a device offers, one pointer per encoding; null stands for an encoding without
// options. An empty Options{} therefore leads to the defaults wherever the configuration has no
// value of its own.
struct Options
{
    std::shared_ptr<tt::Jpeg_options> jpeg;
    std::shared_ptr<tt::Mpeg4_options> mpeg4;
    std::shared_ptr<tt::H264_options> h264;
    std::shared_ptr<tt::Video_encoder_options_extension> extension;

    tt::Video_encoder_configuration_options make() const
    {
        return tt::Video_encoder_configuration_options(range(1, 10), jpeg, mpeg4, h264, extension);
    }
};

const std::vector<tt::Video_resolution> sizes{{1280, 720}};

TEST(Profile_encoder_settings, the_configuration_then_the_options_then_the_defaults)
{
    // The inputs of one call and the settings expected from it. An empty gov or profile means that
    // the result must have none, which is the case for JPEG when the device has no H.264 options.
    struct Case
    {
        const char* name;
        tt::Video_encoder_configuration configuration;
        Options options;
        double frame_rate;
        std::uint32_t interval;
        double bit_rate;
        std::optional<std::uint32_t> gov;
        std::optional<std::string> profile;
    };
    // Lower ends differ between the option objects so that a result shows its source: frame rate 2
    // with interval 3 can only come from these plain JPEG options.
    const auto jpeg = std::make_shared<tt::Jpeg_options>(sizes, range(2, 30), range(3, 5));
    // Frame rate 5 with interval 2 marks the extension's variant, which wins when a device has
    // both. Its range of 100 to 8000 gives bit rate 8000, the maximum, where plain options leave
    // the default of 10000.
    const auto jpeg2 = std::make_shared<tt::Jpeg_options2>(tt::Jpeg_options(sizes, range(5, 30), range(2, 4)),
                                                           range(100, 8000));
    // The first range is the GOV length, so 8 is the value used when the configuration has no
    // MPEG-4 part. With such a part, as in the last row, its 12 and Sp win over 8 and Asp.
    const auto mpeg4 =
        std::make_shared<tt::Mpeg4_options>(sizes, range(8, 60), range(1, 25), range(1, 3),
                                            std::vector<tt::Mpeg4_profile>{tt::Mpeg4_profile::asp});
    // GOV length starts at 10, and the empty profile list makes the result fall back to Baseline.
    // The lower ends 4 and 6 of the other two ranges must not appear in a result: the JPEG row
    // using these options expects frame rate 1 and interval 1.
    const auto h264 = std::make_shared<tt::H264_options>(sizes, range(10, 50), range(4, 25), range(6, 9),
                                                         std::vector<tt::H264_profile>{});
    // Each value is chosen on its own, not the source as a whole. In the first row the rate
    // control gives 25, 2 and 4000 and the H.264 part gives 30 and High, although the options
    // would offer a GOV length of 10. With neither, the defaults are frame rate 1, interval 1, bit
    // rate 10000, GOV length 1 and Baseline.
    const std::vector<Case> cases{
        {"rate control and H.264 part",
         configuration(tt::Video_encoding::h264, std::make_shared<tt::Video_rate_control>(25, 2, 4000),
                       nullptr, std::make_shared<tt::H264_configuration>(30, tt::H264_profile::high)),
         {nullptr, nullptr, h264, nullptr},
         25.0,
         2,
         4000.0,
         30u,
         std::string("High")},
        {"JPEG from the plain options",
         configuration(tt::Video_encoding::jpeg),
         {jpeg, nullptr, nullptr, nullptr},
         2.0,
         3,
         10000.0,
         std::nullopt,
         std::nullopt},
        {"JPEG from the extension's options with their bit-rate maximum",
         configuration(tt::Video_encoding::jpeg),
         {jpeg, nullptr, nullptr,
          std::make_shared<tt::Video_encoder_options_extension>(jpeg2, nullptr, nullptr)},
         5.0,
         2,
         8000.0,
         std::nullopt,
         std::nullopt},
        {"no rate control and no options",
         configuration(tt::Video_encoding::h264),
         {},
         1.0,
         1,
         10000.0,
         1u,
         std::string("Baseline")},
        {"MPEG-4 without its part takes the options' GOV minimum and first profile",
         configuration(tt::Video_encoding::mpeg4),
         {nullptr, mpeg4, nullptr, nullptr},
         1.0,
         1,
         10000.0,
         8u,
         std::string("Asp")},
        {"JPEG on a device with H.264 options follows the H.264 rule",
         configuration(tt::Video_encoding::jpeg),
         {nullptr, nullptr, h264, nullptr},
         1.0,
         1,
         10000.0,
         10u,
         std::string("Baseline")},
        {"MPEG-4 part of the configuration",
         configuration(tt::Video_encoding::mpeg4, nullptr,
                       std::make_shared<tt::Mpeg4_configuration>(12, tt::Mpeg4_profile::sp)),
         {nullptr, mpeg4, nullptr, nullptr},
         1.0,
         1,
         10000.0,
         12u,
         std::string("Sp")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto s = profile_encoder_settings(c.configuration, c.options.make());
        EXPECT_EQ(s.width, 1280);
        EXPECT_EQ(s.height, 720);
        // The configuration holds this as a float; 4.5 has an exact binary form, so widening it to
        // double changes nothing.
        EXPECT_DOUBLE_EQ(s.quality, 4.5);
        EXPECT_DOUBLE_EQ(s.frame_rate, c.frame_rate);
        EXPECT_EQ(s.encoding_interval, c.interval);
        EXPECT_DOUBLE_EQ(s.bit_rate, c.bit_rate);
        EXPECT_EQ(s.gov_length, c.gov);
        EXPECT_EQ(s.profile, c.profile);
    }
    // The encoding is reported as text with only its first letter in upper case, like the profile
    // names above.
    EXPECT_EQ(profile_encoder_settings(configuration(tt::Video_encoding::mpeg4), Options{}.make()).encoding,
              "Mpeg4");
}

// The configuration's numbers are signed. A plain conversion to 32 unsigned bits would turn an
// interval of -2 into 4294967294, so the call has to throw instead. Each case makes one value
// negative, which ties the exception to that value.
TEST(Profile_encoder_settings, negative_values_are_refused)
{
    EXPECT_THROW(
        profile_encoder_settings(configuration(tt::Video_encoding::jpeg, nullptr, nullptr, nullptr, -1),
                                 Options{}.make()),
        Bad_cast_to);
    // Frame rate and bit rate are valid here; only the interval between them is negative.
    EXPECT_THROW(
        profile_encoder_settings(
            configuration(tt::Video_encoding::jpeg, std::make_shared<tt::Video_rate_control>(25, -2, 4000)),
            Options{}.make()),
        Bad_cast_to);
    // The encoding must be H.264 with its part present, so that the GOV length is taken from the
    // configuration and not from a default.
    EXPECT_THROW(profile_encoder_settings(
                     configuration(tt::Video_encoding::h264, nullptr, nullptr,
                                   std::make_shared<tt::H264_configuration>(-5, tt::H264_profile::main)),
                     Options{}.make()),
                 Bad_cast_to);
}

} // namespace
} // namespace keldo::test
