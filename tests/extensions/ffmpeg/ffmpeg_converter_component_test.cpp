// The Media Converter: pixel and sample conversions of raw messages, frames
// whose size changes, payloads that do not hold what they state, and its
// properties over RPC.
#include "ffmpeg_fixture.h"

#include "keldo/cmp/prop/property_makers.h"
#include "keldo/ext/ffmpeg/ffmpeg_converter.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/AudioCodecProperties.pb.h"

#include "support/captured_log.h"
#include "support/component/component_rpc.h"
#include "support/data/ffmpeg_media.h"
#include "support/data/raw_video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>

namespace
{
using namespace keldo::test::ffmpeg;
namespace fx = keldo::ext::ffmpeg;
using keldo::test::Captured_log;

// A yuv420p picture of the size whose bytes follow a pattern.
std::shared_ptr<pbc::BaseType> yuv_picture(std::uint32_t width, std::uint32_t height, std::uint64_t stamp = 1)
{
    auto message = std::make_shared<pbc::BaseType>();
    message->set_sourceid("cam");
    // The stamp goes in as a Grabber time in UtcEpoch format; the scaling test reads it back as
    // the grabbing time to tell its two outputs apart.
    fx::add_time_coordinate(*message->mutable_coordinates(), Time::Grabber, Time::UtcEpoch, stamp);
    auto& item = *message->add_data();
    keldo::test::set_raw_video(item, pbd::VideoCodecProperties::PIX_FMT_YUV420P, width, height);
    // yuv420p holds one full-size plane and two of a quarter of the size, so a picture takes one
    // and a half bytes a pixel: 64x48 gives 3072 + 768 + 768 = 4608, the figure in the
    // short-buffer log line below. The sum suits even sizes without padding at the line ends.
    std::string bytes(width * height * 3 / 2, '\0');
    // The values run from 0 to 250 and repeat after 251 bytes. No width used here is a multiple of
    // 251, so neighbouring lines differ and a mix-up of lines would show.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    item.set_buffer(bytes);
    return message;
}

// Builds sound whose bytes are planar floats: the samples of the first channel, then those of the
// second. The buffer is not checked against the channel count, so a caller can state zero channels
// on purpose; a well-formed message needs channels x samples x 4 bytes, such as 64 bytes for 2
// channels of 8 samples.
std::shared_ptr<pbc::BaseType> audio(std::uint32_t channels, const std::string& samples)
{
    auto message = std::make_shared<pbc::BaseType>();
    auto& item = *message->add_data();
    auto* codec = item.mutable_metadata()->mutable_codec();
    codec->set_majortype(pbd::Codec::MEDIA);
    codec->set_mediacodec(pbd::Codec::AUDIO);
    auto& media = *codec->mutable_properties()->MutableExtension(pbd::MediaCodecProperties::MediaProperties);
    media.set_codecid(pbd::MediaCodecProperties::CODEC_ID_PCM_F32LE);
    auto& sound = *media.MutableExtension(pbd::AudioCodecProperties::AudioProperties);
    sound.set_channels(channels);
    sound.set_samplerate(44100);
    sound.set_sampleformat(pbd::AudioCodecProperties::SAMPLE_FMT_FLTP);
    item.set_buffer(samples);
    return message;
}

// Sends two input sizes through one converter, so the second frame meets a scaler set up for the
// first. options_id fixes the output size, hence both results have the same shape, and it takes
// the log line and the pixels to tell whether the set-up was renewed.
TEST(Media_converter, scales_1080p_then_720p_frames_and_leaves_the_input_as_it_was)
{
    Running_component converter(converter_type, {{"format_id", std::string("rgb24")},
                                                 {"options_id", std::string("width:640 height:360")}});
    ASSERT_TRUE(converter.started);
    const auto large = yuv_picture(1920, 1080, 10);
    const auto small = yuv_picture(1280, 720, 20);
    // A copy, because the component receives this same shared message: a reference to the buffer
    // would compare equal to itself even after a change in place.
    const std::string large_bytes = large->data(0).buffer();
    Captured_log log;
    EXPECT_TRUE(converter.receive(large));
    EXPECT_TRUE(converter.receive(small));
    EXPECT_EQ(large->data(0).buffer(), large_bytes);

    const auto sent = converter.sent();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto* message : sent)
    {
        EXPECT_EQ(video_of(message->data(0)).width(), 640u);
        EXPECT_EQ(video_of(message->data(0)).height(), 360u);
        EXPECT_EQ(video_of(message->data(0)).pixelformat(), pbd::VideoCodecProperties::PIX_FMT_RGB24);
        // 691,200 bytes, three a pixel: the payload carries no padding at the line ends.
        EXPECT_EQ(message->data(0).buffer().size(), 640u * 360 * 3);
        EXPECT_EQ(message->sourceid(), "cam");
    }
    EXPECT_EQ(fx::message_grabbing_time(*sent[0]), 10u);
    EXPECT_EQ(fx::message_grabbing_time(*sent[1]), 20u);
    EXPECT_TRUE(
        log.contains("FFmpeg: under_test: Input changed to 1280x720 yuv420p, conversion is set up again."))
        << keldo::test::ffmpeg::log_text(log);

    // The second frame is the 720p picture scaled, as a converter made for it gives it.
    fx::FFmpeg_converter reference;
    // The reference converter is set up directly from the 720p picture and has no earlier size to
    // carry over. Equal bytes therefore show that the running converter kept nothing of its 1080p
    // set-up.
    const auto frame = fx::message_to_frame(*small);
    ASSERT_TRUE(reference.setup(*frame, "rgb24", "width:640 height:360"));
    const auto expected = reference.convert(*frame);
    // Reads the expected picture as one block from data[0], which needs its lines of 1,920 bytes
    // to follow each other without a gap.
    EXPECT_EQ(sent[1]->data(0).buffer(),
              std::string(reinterpret_cast<const char*>(expected->data[0]), 640 * 360 * 3));
}

TEST(Media_converter, converts_sample_formats)
{
    Running_component converter(converter_type, {{"format_id", std::string("flt")}});
    std::string planar(2 * 3 * sizeof(float), '\0');
    // The first three values are one channel, the last three the other. Packing takes a sample of
    // each in turn, so 1 2 3 10 20 30 has to leave as 1 10 2 20 3 30.
    const float values[] = {1, 2, 3, 10, 20, 30};
    std::memcpy(&planar[0], values, sizeof(values));
    EXPECT_TRUE(converter.receive(audio(2, planar)));
    const auto sent = converter.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto& item = sent[0]->data(0);
    EXPECT_EQ(audio_of(item).sampleformat(), pbd::AudioCodecProperties::SAMPLE_FMT_FLT);
    EXPECT_EQ(audio_of(item).channels(), 2u);
    EXPECT_EQ(audio_of(item).samplerate(), 44100u);
    const auto* interleaved = reinterpret_cast<const float*>(item.buffer().data());
    EXPECT_EQ(std::vector<float>(interleaved, interleaved + 6), (std::vector<float>{1, 10, 2, 20, 3, 30}));
}

TEST(Media_converter, sends_nothing_for_bad_payloads_and_sets_up_again_after_a_failure)
{
    {
        Running_component converter(converter_type, {});
        Captured_log log;
        auto short_picture = yuv_picture(64, 48);
        // Shortens the bytes but leaves the stated 64x48 in place, so the refusal has to come from
        // comparing the two sizes.
        short_picture->mutable_data(0)->mutable_buffer()->resize(100);
        EXPECT_FALSE(converter.receive(short_picture));
        EXPECT_FALSE(converter.receive(audio(0, std::string(64, '\0'))));
        EXPECT_TRUE(converter.sent().empty());
        EXPECT_TRUE(log.contains(
            "FFmpeg: Proto conversion: Buffer of 100 bytes is shorter than the picture of 4608 bytes."));
        EXPECT_TRUE(log.contains("FFmpeg: Proto conversion: Audio has no channels."));
        // A good frame after them converts.
        EXPECT_TRUE(converter.receive(yuv_picture(64, 48)));
        EXPECT_EQ(converter.sent().size(), 1u);
    }
    // A set-up that fails (a picture format for audio) is tried again with the next message.
    Running_component converter(converter_type, {});
    Captured_log log;
    // This sound is well formed (2 channels of 8 float samples), so it passes the message
    // conversion that stopped the items above and fails a step later, when the default picture
    // format is applied to it.
    EXPECT_FALSE(converter.receive(audio(2, std::string(64, '\0'))));
    EXPECT_TRUE(log.contains("FFmpeg: under_test: Could not provide pixel conversion.")) << log_text(log);
    // The failed set-up must leave nothing behind that blocks the next one: the same component now
    // takes a picture and sends it.
    EXPECT_TRUE(converter.receive(yuv_picture(64, 48)));
    EXPECT_EQ(converter.sent().size(), 1u);
}

// A source sends what it likes, as often as it likes: 1,000 items that each
// fail or warn the same way in a media component (the converter's and the
// encoder's refused items, the filter's frames whose size changes under its
// graph) leave a few lines, the last (at stop) with the count.
TEST(Ffmpeg_media_component, floods_of_refused_items_leave_a_few_lines_with_their_count)
{
    // Starts from a well-formed stereo message and takes away just the sample format, so that the
    // refusal has a single cause.
    const auto without_sample_format = []
    {
        auto item = audio(2, std::string(64, '\0'));
        item->mutable_data(0)
            ->mutable_metadata()
            ->mutable_codec()
            ->mutable_properties()
            ->MutableExtension(pbd::MediaCodecProperties::MediaProperties)
            ->MutableExtension(pbd::AudioCodecProperties::AudioProperties)
            ->set_sampleformat(pbd::AudioCodecProperties::SAMPLE_FMT_NONE);
        return item;
    };
    // A row gives a component type with its properties, a generator of items, the start of an
    // expected log line and whether output is expected. The generator gets the index because the
    // filter row alternates between two sizes.
    const struct
    {
        const char* name;
        std::string type;
        std::vector<std::pair<std::string, keldo::cmp::Property_value>> values;
        // The i-th item of the flood.
        std::function<std::shared_ptr<pbc::BaseType>(int)> item;
        // The start of a line that the flood leaves.
        std::string first;
        // Whether the items are sent on (warnings) or refused.
        bool sent;
    } rows[] = {
        {"converter: audio without channels", converter_type, {},
         [](int) { return audio(0, std::string(64, '\0')); }, "FFmpeg: Proto conversion: Audio has no channels.",
         false},
        {"converter: audio without a sample format", converter_type, {},
         [&](int) { return without_sample_format(); },
         "FFmpeg: Proto conversion: Audio has no known sample format.", false},
        {"converter: a negative size", converter_type,
         {{"format_id", std::string("rgb24")}, {"options_id", std::string("width:-5 height:-5")}},
         [](int) { return yuv_picture(64, 48); }, "FFmpeg: ", false},
        {"encoder: audio without a sample format", encoder_type, {}, [&](int) { return without_sample_format(); },
         "FFmpeg: Proto conversion: Audio has no known sample format.", false},
        // A change sets the graph up again for the new size, at most once a
        // second; the frames of another size meanwhile are refused.
        {"filter: pictures whose size changes under the graph", filter_type,
         {{"filter_id", std::string("filter_graph")}, {"args_id", std::string("null;")}},
         [](int i) { return i % 2 == 0 ? yuv_picture(64, 48) : yuv_picture(32, 24); },
         "FFmpeg: ", true},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Declared outside the inner block so that it outlives the component: the closing count is
        // logged at stop, and the checks below need that line.
        Captured_log log;
        {
            Connected_component component(row.type, {"input"}, row.values);
            ASSERT_TRUE(component.started);
            for (int i = 0; i < 1000; ++i)
                component.receive("input", row.item(i));
            // A row that sends needs at least one output, not a thousand, since the filter refuses
            // frames of the other size between two set-ups of its graph.
            EXPECT_EQ(component.outputs->on("output").empty(), !row.sent);
        }
        const auto messages = log.messages();
        // rfind from position 0 can match at the start of the line alone, so the text further
        // inside a line does not count.
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                [&](const std::string& m) { return m.rfind(row.first, 0) == 0; }))
            << log_text(log);
        // The limit leaves room for set-up and closing lines, but 1,000 items with a line apiece
        // would break it by far.
        EXPECT_LE(messages.size(), 12u) << log_text(log);
        // The last line, at stop, tells the count.
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages.back().find(" in all"), std::string::npos) << log_text(log);
    }
}

// Follows format_id through three pictures: one before the set, one after it on the running
// component, and one after a stop, initialize and start. The new format has to show in the third
// and not in the second.
TEST(Media_converter, sets_its_properties_over_rpc_for_the_next_initialize)
{
    Running_component converter(converter_type, {});
    EXPECT_TRUE(converter.receive(yuv_picture(64, 48)));
    // The answer carries the value that the property holds after the call. That is also how the
    // refusal below shows: one property value again, with the old text.
    const auto answer = keldo::test::component_rpc(*converter.component, "set", {"format_id", "bgr24"});
    ASSERT_EQ(answer.propertyvalues_size(), 1);
    EXPECT_EQ(answer.propertyvalues(0).key(), "format_id");
    EXPECT_EQ(answer.propertyvalues(0).values(0).stringvalue(), "bgr24");
    EXPECT_EQ(keldo::cmp::prop::read_string(converter.component->properties(), "format_id"), "bgr24");
    // Refused by the property's choices: the value stays.
    const auto refused = keldo::test::component_rpc(*converter.component, "set", {"format_id", "cuda"});
    ASSERT_EQ(refused.propertyvalues_size(), 1);
    EXPECT_EQ(refused.propertyvalues(0).values(0).stringvalue(), "bgr24");

    EXPECT_TRUE(converter.receive(yuv_picture(64, 48)));
    // The new format is taken over on this path of stop, initialize and start; the picture sent
    // just before it still uses the old conversion.
    ASSERT_TRUE(converter.component->stop_component());
    ASSERT_TRUE(converter.component->initialize_component(converter.table.context()));
    ASSERT_TRUE(converter.component->start_component());
    EXPECT_TRUE(converter.receive(yuv_picture(64, 48)));
    // The list runs on across the restart, so index 1 is the picture after the set but before the
    // restart (rgb24) and index 2 the first one after it (bgr24).
    const auto sent = converter.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(video_of(sent[1]->data(0)).pixelformat(), pbd::VideoCodecProperties::PIX_FMT_RGB24);
    EXPECT_EQ(video_of(sent[2]->data(0)).pixelformat(), pbd::VideoCodecProperties::PIX_FMT_BGR24);

    const auto capabilities = keldo::test::component_rpc(*converter.component, "get_capabilities", {});
    std::vector<std::string> methods;
    for (const auto& method : capabilities.methoddescriptions())
        methods.push_back(method.displayname());
    EXPECT_EQ(methods.size(), 3u);
    std::vector<std::string> ids;
    for (const auto& property : capabilities.properties())
        ids.push_back(property.id());
    // Sorted so that the order in the answer does not matter; the exact comparison then fails on
    // an added property as well as on a missing one.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"format_id", "options_id"}));
}

} // namespace
