// The media readers, builders, timing classes and frame-rate estimator over
// container messages, and the safe source that passes transformer output on.
#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/exception.h"
#include "keldo/lyr/base_type_safe_source.h"
#include "keldo/lyr/frame_rate_estimator.h"
#include "keldo/pb/container/media_message_builder.h"
#include "keldo/pb/container/v1/data/Codec.pb.h"
#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Metadata.pb.h"
#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <system_error>
#include <thread>

namespace
{

using namespace keldo;
namespace pbc = keldo::pb::container;
using pbc::v1::coordinates::Time;

struct Stamp
{
    std::uint64_t stamp;
    Time::TimeSource source;
    Time::TimeFormat format;
};

struct Timing
{
    std::optional<double> frame_rate;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> time_base;
    std::vector<Stamp> stamps;
};

std::shared_ptr<cmp::msg::Base_type_safe> message_with(const Timing& timing)
{
    cmp::builtin::Base_type_builder builder("1");
    auto data = builder.add_data_bytes("frame");
    auto metadata = data.mutable_metadata();
    if (timing.frame_rate)
        metadata.frame_rate(*timing.frame_rate);
    if (timing.time_base)
        metadata.set_time_base(timing.time_base->first, timing.time_base->second);
    for (const auto& s : timing.stamps)
        data.add_time_coordinate(s.stamp, s.source, s.format, false);
    return std::make_shared<cmp::msg::Base_type_safe>(builder.take_container());
}

Stamp grabber_pts(std::uint64_t stamp)
{
    return {stamp, Time::Grabber, Time::Pts};
}

TEST(Frame_rate_estimator, learns_the_rate_from_metadata_stamps_or_time_base)
{
    const struct
    {
        const char* name;
        // The i-th message of the stream (from 0).
        std::function<Timing(int)> message;
        int messages;
        bool ready;
        double rate;
        bool inverted;
    } cases[] = {
        {"nothing known", [](int) { return Timing{}; }, 5, true, 120.0, false},
        {"frame rate wins over stamps and time base",
         [](int i) {
             return Timing{29.97, std::make_pair(1u, 90000u), {grabber_pts(3600u * (i + 1))}};
         },
         3, true, 29.97, false},
        {"stamps 3600 apart in 1/90000, 29 messages",
         [](int i) {
             return Timing{std::nullopt, std::make_pair(1u, 90000u), {grabber_pts(3600u * (i + 1))}};
         },
         29, false, 0, false},
        {"stamps 3600 apart in 1/90000, 30 messages",
         [](int i) {
             return Timing{std::nullopt, std::make_pair(1u, 90000u), {grabber_pts(3600u * (i + 1))}};
         },
         30, true, 25.0, false},
        {"smallest distance counts",
         [](int i)
         {
             return Timing{std::nullopt,
                           std::make_pair(1u, 1000u),
                           {grabber_pts(i < 15 ? 100u * (i + 1) : 1500u + 40u * (i - 14))}};
         },
         30, true, 25.0, false},
        {"time base 25/1 alone is inverted",
         [](int) {
             return Timing{std::nullopt, std::make_pair(25u, 1u), {}};
         },
         1, true, 25.0, true},
        {"time base 1/30 alone",
         [](int) {
             return Timing{std::nullopt, std::make_pair(1u, 30u), {}};
         },
         1, true, 30.0, false},
        {"device stamps teach nothing",
         [](int i)
         {
             return Timing{
                 std::nullopt, std::make_pair(1u, 90000u), {{3600u * (i + 1), Time::Device, Time::UtcEpoch}}};
         },
         3, true, 120.0, false},
        // Pts from the device classifies as stamps but is not recorded.
        {"device pts is not recorded",
         [](int i) {
             return Timing{
                 std::nullopt, std::make_pair(1u, 90000u), {{3600u * (i + 1), Time::Device, Time::Pts}}};
         },
         40, false, 0, false},
        {"zero and all-ones stamps are not recorded",
         [](int i)
         {
             return Timing{std::nullopt,
                           std::make_pair(1u, 90000u),
                           {grabber_pts(i % 2 ? 0 : std::numeric_limits<std::uint64_t>::max())}};
         },
         40, false, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::Captured_log log;
        lyr::Frame_rate_estimator estimator;
        for (int i = 0; i < c.messages; ++i)
            estimator.update(message_with(c.message(i)), 0);
        ASSERT_EQ(estimator.ready(), c.ready);
        if (c.ready)
        {
            EXPECT_DOUBLE_EQ(estimator.frame_rate(), c.rate);
        }
        EXPECT_EQ(log.contains("Inverting framerate because it is < 0.1"), c.inverted);
    }
}

TEST(Frame_rate_estimator, needs_thirty_new_stamps_after_each_reading)
{
    lyr::Frame_rate_estimator estimator;
    std::uint64_t stamp = 1000;
    const auto next = [&]
    {
        stamp += 3600;
        return estimator.update(
            message_with({std::nullopt, std::make_pair(1u, 90000u), {grabber_pts(stamp)}}), 0);
    };
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(next());
    ASSERT_TRUE(estimator.ready());
    EXPECT_DOUBLE_EQ(estimator.frame_rate(), 25.0);
    for (int i = 0; i < 29; ++i)
        next();
    EXPECT_FALSE(estimator.ready());
    next();
    EXPECT_TRUE(estimator.ready());
}

TEST(Frame_rate_estimator, refuses_what_it_cannot_use_and_a_message_without_a_lock)
{
    lyr::Frame_rate_estimator estimator;
    EXPECT_FALSE(estimator.update(message_with({}), 0));
    EXPECT_FALSE(estimator.update(message_with({std::nullopt, std::make_pair(1u, 25u), {}}), 1));
    EXPECT_FALSE(estimator.update(
        message_with({std::nullopt, std::make_pair(1u, 25u), {{5, Time::Device, Time::UtcEpoch}}}), 0));
    EXPECT_THROW(estimator.update(nullptr, 0), std::system_error);
}

TEST(Media_timing, classifies_the_coordinates_of_an_entry)
{
    const struct
    {
        Timing timing;
        pbc::Timing_class expected;
    } cases[] = {
        {{std::nullopt, std::nullopt, {grabber_pts(5)}}, pbc::Timing_class::no_time_base},
        {{std::nullopt, std::make_pair(1u, 25u), {{5, Time::Device, Time::Pts}}},
         pbc::Timing_class::presentation_stamps},
        {{std::nullopt, std::make_pair(1u, 25u), {{5, Time::Device, Time::UtcEpoch}, grabber_pts(6)}},
         pbc::Timing_class::presentation_stamps},
        {{std::nullopt, std::make_pair(1u, 25u), {{5, Time::Device, Time::UtcEpoch}}},
         pbc::Timing_class::device_stamps},
        {{std::nullopt, std::make_pair(1u, 25u), {{5, Time::Grabber, Time::UtcEpoch}}},
         pbc::Timing_class::time_base_only},
    };
    for (const auto& c : cases)
    {
        const auto message = message_with(c.timing);
        EXPECT_EQ(pbc::classify_timing_of_data(*message->read(), 0), c.expected);
    }
    const auto message = message_with({std::nullopt, std::make_pair(1u, 25u), {}});
    EXPECT_EQ(pbc::classify_timing_of_data(*message->read(), 1), pbc::Timing_class::no_time_base);

    const auto stamps = message_with(
        {std::nullopt,
         std::nullopt,
         {{1, Time::Device, Time::Pts}, {2, Time::Grabber, Time::UtcEpoch}, grabber_pts(3), grabber_pts(4)}});
    EXPECT_EQ(pbc::first_grabber_pts(stamps->read()->data(0).coordinates()), 3u);
    EXPECT_EQ(pbc::first_grabber_pts(message->read()->data(0).coordinates()), std::nullopt);
}

pbc::v1::BaseType video_message()
{
    cmp::builtin::Base_type_builder builder("1");
    auto data = builder.add_data_bytes("picture");
    data.data_id(28, 0, 1920, 1080);
    data.mutable_metadata().frame_rate(25.0).set_time_base(1, 90000);
    data.mutable_metadata().video().codec_id(28).width(1920).height(1080).pixel_format(2);
    return *builder.take_container();
}

TEST(Media_readers, read_what_the_builder_wrote_and_nothing_past_the_end)
{
    auto message = video_message();
    const auto& data = message.data(0);
    EXPECT_EQ(data.dataid(), "3-28-0-1920-1080");
    EXPECT_EQ(data.metadata().codec().majortype(), pbc::v1::data::Codec::MEDIA);
    EXPECT_EQ(data.metadata().codec().mediacodec(), pbc::v1::data::Codec::VIDEO);
    EXPECT_EQ(data.metadata().codec().properties().mytype(), pbc::v1::data::CodecProperties::MEDIA);

    EXPECT_EQ(pbc::frame_rate_of_data(message, 0), 25.0);
    ASSERT_TRUE(pbc::time_base_of_data(message, 0));
    EXPECT_EQ(pbc::time_base_of_data(message, 0)->denominator(), 90000u);
    EXPECT_EQ(pbc::media_codec_id_of_data(message, 0), 28);
    EXPECT_EQ(pbc::video_pixel_format_of_data(message, 0), 2);
    EXPECT_EQ(pbc::video_size_of_data(message, 0), std::make_pair(1920u, 1080u));
    EXPECT_TRUE(pbc::set_media_codec_tag_of_data(message, 0x34363248, 0));
    EXPECT_EQ(message.data(0)
                  .metadata()
                  .codec()
                  .properties()
                  .GetExtension(pbc::v1::data::MediaCodecProperties::MediaProperties)
                  .codectag(),
              0x34363248);

    for (const int index : {1, -1})
    {
        SCOPED_TRACE(index);
        EXPECT_FALSE(pbc::frame_rate_of_data(message, index));
        EXPECT_FALSE(pbc::time_base_of_data(message, index));
        EXPECT_FALSE(pbc::media_codec_id_of_data(message, index));
        EXPECT_FALSE(pbc::video_pixel_format_of_data(message, index));
        EXPECT_FALSE(pbc::video_size_of_data(message, index));
        EXPECT_FALSE(pbc::set_media_codec_tag_of_data(message, 1, index));
    }
}

TEST(Media_readers, give_nothing_for_a_missing_step)
{
    auto without_media_codec = video_message();
    without_media_codec.mutable_data(0)->mutable_metadata()->mutable_codec()->clear_mediacodec();
    auto without_properties = video_message();
    without_properties.mutable_data(0)->mutable_metadata()->mutable_codec()->clear_properties();
    auto without_height = video_message();
    auto& media = *without_height.mutable_data(0)
                       ->mutable_metadata()
                       ->mutable_codec()
                       ->mutable_properties()
                       ->MutableExtension(pbc::v1::data::MediaCodecProperties::MediaProperties);
    media.MutableExtension(pbc::v1::data::VideoCodecProperties::VideoProperties)->clear_height();

    for (auto* message : {&without_media_codec, &without_properties})
    {
        EXPECT_FALSE(pbc::media_codec_id_of_data(*message, 0));
        EXPECT_FALSE(pbc::video_pixel_format_of_data(*message, 0));
        EXPECT_FALSE(pbc::video_size_of_data(*message, 0));
        EXPECT_FALSE(pbc::set_media_codec_tag_of_data(*message, 1, 0));
        // The timing of the metadata stays readable.
        EXPECT_EQ(pbc::frame_rate_of_data(*message, 0), 25.0);
    }
    EXPECT_FALSE(pbc::video_size_of_data(without_height, 0));
    EXPECT_EQ(pbc::video_pixel_format_of_data(without_height, 0), 2);
}

TEST(Media_builder, refuses_a_size_beyond_the_signed_range)
{
    cmp::builtin::Base_type_builder builder("1");
    auto data = builder.add_data_bytes("picture");
    EXPECT_THROW(data.data_id(28, 0, 0x80000000u, 1080), Bad_cast_to);
    EXPECT_THROW(data.data_id(28, 0, 1920, 0xffffffffu), Bad_cast_to);
    EXPECT_EQ(data.data().dataid(), "");
}

TEST(Base_type_safe_source, passes_items_on_at_once_and_reports_its_transformation)
{
    lyr::Base_type_safe_source source({"camera 1", {}}, {});
    const auto item = tsf::make_buffer_item("bytes");
    std::vector<std::pair<std::shared_ptr<tsf::Data>, std::thread::id>> received;
    source.output().connect([&](const std::shared_ptr<tsf::Data>& data)
                            { received.emplace_back(data, std::this_thread::get_id()); });
    source.push(item);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, item);
    EXPECT_EQ(received[0].second, std::this_thread::get_id());

    test::Captured_log log;
    source.report_transformation();
    tsf::Description tree;
    tree.add_child("rgba", tsf::Description());
    source.set_transformation_tree(tree);
    source.report_transformation();
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"No transformation available for source 'camera 1'.",
                                                        "Transformation available for source 'camera 1'."}));

    source.output().connect([](const std::shared_ptr<tsf::Data>&)
                            { throw std::runtime_error("subscriber"); });
    EXPECT_THROW(source.push(item), std::runtime_error);
}

} // namespace
