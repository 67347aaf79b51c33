// The Media Decoder on clips that ffmpeg makes: its frames against ffmpeg's
// own decoding (framemd5, rgb24 through fast bilinear scaling, float
// samples), re-chunked audio, devices this machine lacks, and bad input.
#include "ffmpeg_fixture.h"

#include "keldo/cmp/prop/property_makers.h"
#include "keldo/exception.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/AudioCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/captured_log.h"
#include "support/data/ffmpeg_media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
using namespace keldo::test::ffmpeg;
using keldo::test::Captured_log;

// Gives the stamp of the item's first time coordinate in Count format. HasExtension is asked first
// because GetExtension returns a default message for a coordinate without a time, and its format
// would then be judged as if it had been set.
std::uint64_t count_of(const pbd::Data& item)
{
    for (const auto& coordinate : item.coordinates())
        if (coordinate.HasExtension(Time::coordinate) &&
            coordinate.GetExtension(Time::coordinate).format() == Time::Count)
            return coordinate.GetExtension(Time::coordinate).stamp();
    // Zero stands for no count. The counts of the packet messages start at 1, which the lookup of
    // messages[last_count - 1] below relies on, so the two do not clash.
    return 0;
}

// Feeds every message; the results of the calls.
std::vector<bool> feed(Running_component& decoder, const Messages& messages)
{
    // Result i belongs to message i; the key frame test uses this to look at the first five calls
    // alone.
    std::vector<bool> results;
    for (const auto& message : messages)
        results.push_back(decoder.receive(message));
    return results;
}

TEST(Media_decoder, without_auto_conversion_gives_the_frames_of_ffmpegs_own_decoding)
{
    for (const std::string name : {"h264.mp4", "hevc.mp4", "mjpeg.avi"})
    {
        const auto path = clip(name);
        ASSERT_FALSE(path.empty()) << name;
        const auto reference = framemd5(path);
        const auto messages = packet_messages(path);
        // One packet must stand for one frame, or the frame numbers of ffmpeg's list and the
        // message numbers would drift apart and the comparisons below would mean nothing.
        ASSERT_EQ(reference.size(), messages.size()) << name;
        // Without auto conversion the frames keep the pixel format of the codec, the one that the
        // framemd5 sums were taken over.
        Running_component decoder(decoder_type, {{"auto_conversion_id", false}});
        ASSERT_TRUE(decoder.started);
        feed(decoder, messages);
        const auto sent = decoder.sent();
        // The codec's delay keeps the last frames inside the decoder.
        ASSERT_GE(sent.size() * 2, messages.size()) << name;
        // Starting at 0 makes the first frame need a count of at least 1; after that the counts
        // have to rise strictly, so a repeated or reordered frame fails.
        std::uint64_t last_count = 0;
        for (std::size_t i = 0; i < sent.size(); ++i)
        {
            const auto& item = sent[i]->data(0);
            // Output i is held against entry i of the reference, so a frame lost at the start or
            // in the middle fails here just as wrong pixels do.
            EXPECT_EQ(md5_text(item.buffer()), reference[i]) << name << " frame " << i;
            EXPECT_EQ(media_of(item).codecid(), pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO) << name;
            EXPECT_EQ(video_of(item).width(), 320u);
            // Each output is a copy of the input that completed its frame.
            EXPECT_GT(count_of(item), last_count) << name << " frame " << i;
            last_count = count_of(item);
            // Counts begin at 1 and the vector at 0: a frame with count 3 came from messages[2],
            // whose data id it must still carry.
            EXPECT_EQ(item.dataid(), messages[last_count - 1]->data(0).dataid());
            EXPECT_EQ(sent[i]->sourceid(), "src");
        }
        // The MJPEG clip decodes to full-range colour, which FFmpeg names yuvj420p; the other two
        // give the ordinary yuv420p.
        EXPECT_EQ(video_of(sent[0]->data(0)).pixelformat(), name == "mjpeg.avi"
                                                                ? pbd::VideoCodecProperties::PIX_FMT_YUVJ420P
                                                                : pbd::VideoCodecProperties::PIX_FMT_YUV420P);
    }
}

TEST(Media_decoder, converts_video_to_rgb24_as_ffmpeg_does_with_fast_bilinear_scaling)
{
    for (const std::string name : {"h264.mp4", "mjpeg.avi"})
    {
        const auto path = clip(name);
        // Passthrough keeps ffmpeg from doubling or dropping frames to hold a rate, so frame i of
        // the raw output starts at i times the frame size. The scaling flag has to match the
        // decoder's scaler, as another one gives other pixels.
        const std::string reference =
            command_bytes("ffmpeg -nostdin -loglevel error -i '" + path.string() +
                          "' -fps_mode passthrough -sws_flags fast_bilinear -pix_fmt rgb24 -f rawvideo -");
        const std::size_t frame_bytes = 320 * 240 * 3;
        ASSERT_GE(reference.size(), frame_bytes * 4) << name;
        Running_component decoder(decoder_type, {});
        feed(decoder, packet_messages(path));
        const auto sent = decoder.sent();
        ASSERT_FALSE(sent.empty()) << name;
        for (std::size_t i = 0; i < sent.size(); ++i)
        {
            const auto& item = sent[i]->data(0);
            EXPECT_EQ(video_of(item).pixelformat(), pbd::VideoCodecProperties::PIX_FMT_RGB24);
            // Fatal on purpose: the loop below reads frame_bytes (230,400) bytes from this buffer
            // without a check of its own.
            ASSERT_EQ(item.buffer().size(), frame_bytes) << name;
            int largest = 0;
            // The casts matter where char is signed: 127 and 128 are one step apart, but as signed
            // values they would be 127 and -128, a difference of 255.
            for (std::size_t b = 0; b < frame_bytes; ++b)
                largest =
                    std::max(largest, std::abs(static_cast<unsigned char>(item.buffer()[b]) -
                                               static_cast<unsigned char>(reference[i * frame_bytes + b])));
            // One step in a colour value is accepted as rounding; a wrong scaler or a shifted line
            // would differ by more.
            EXPECT_LE(largest, 1) << name << " frame " << i;
        }
    }
}

// Every sample that left the decoder, in order.
std::vector<float> samples_of(const std::vector<const pbc::BaseType*>& sent)
{
    std::vector<float> samples;
    for (const auto* message : sent)
    {
        const std::string& buffer = message->data(0).buffer();
        const auto* first = reinterpret_cast<const float*>(buffer.data());
        // The division turns bytes into a number of floats; the result is in playing order, with
        // the channels interleaved, just for packed frames.
        samples.insert(samples.end(), first, first + buffer.size() / sizeof(float));
    }
    return samples;
}

TEST(Media_decoder, cuts_audio_into_packed_float_frames_of_a_fixed_size)
{
    const auto path = clip("stereo.aac");
    const std::string reference_bytes =
        command_bytes("ffmpeg -nostdin -loglevel error -i '" + path.string() + "' -f f32le -");
    std::vector<float> reference(reference_bytes.size() / sizeof(float));
    std::memcpy(reference.data(), reference_bytes.data(), reference.size() * sizeof(float));
    const auto messages = packet_messages(path);

    // The number is the samples per channel in a frame; with the option left empty the decoder
    // uses 2048.
    for (const auto& [options, size] :
         std::vector<std::pair<std::string, std::uint32_t>>{{"", 2048}, {"1024", 1024}})
    {
        Running_component decoder(decoder_type, {{"options_id", options}});
        feed(decoder, messages);
        const auto sent = decoder.sent();
        // Half the reference is one channel's samples; divided by the frame size that gives the
        // whole frames to expect. Two fewer are allowed, because an unfilled last frame and what
        // the codec holds back do not leave without a drain.
        ASSERT_GE(sent.size(), reference.size() / 2 / size - 2) << options;
        for (const auto* message : sent)
        {
            const auto& item = message->data(0);
            EXPECT_EQ(audio_of(item).sampleformat(), pbd::AudioCodecProperties::SAMPLE_FMT_FLT);
            EXPECT_EQ(audio_of(item).channels(), 2u);
            EXPECT_EQ(audio_of(item).samplerate(), 48000u);
            EXPECT_EQ(media_of(item).codecid(), pbd::MediaCodecProperties::CODEC_ID_PCM_F32LE);
            // Size x 2 channels x 4 bytes: 16,384 for frames of 2048 and 8,192 for frames of 1024.
            EXPECT_EQ(item.buffer().size(), size * 2 * sizeof(float)) << options;
        }
        const auto samples = samples_of(sent);
        // Keeps the comparison below inside the reference, which may be longer than what was sent.
        ASSERT_LE(samples.size(), reference.size());
        float largest = 0;
        // Comparing by position over the joined frames also finds samples lost or repeated where
        // one frame ends and the next begins; from there on the two would be out of step.
        for (std::size_t i = 0; i < samples.size(); ++i)
            largest = std::max(largest, std::fabs(samples[i] - reference[i]));
        EXPECT_LE(largest, 1e-6f) << options;
    }

    // Without auto conversion: the decoder's own planar frames of 1024.
    Running_component planar(decoder_type, {{"auto_conversion_id", false}});
    feed(planar, messages);
    ASSERT_FALSE(planar.sent().empty());
    EXPECT_EQ(audio_of(planar.sent()[0]->data(0)).sampleformat(), pbd::AudioCodecProperties::SAMPLE_FMT_FLTP);
    // 8,192 bytes, the same as a packed frame of 1024, so the size alone cannot tell the two
    // layouts apart and the sample format is checked too.
    EXPECT_EQ(planar.sent()[0]->data(0).buffer().size(), 1024u * 2 * sizeof(float));
}

TEST(Media_decoder, skips_messages_before_the_first_key_frame)
{
    const auto messages = packet_messages(clip("h264.mp4"));
    // The rest of the test counts on these 12 packets with key frames at counts 1 and 7.
    ASSERT_EQ(messages.size(), 12u);
    {
        // Key frames every 6 frames: the 2nd to 6th come before one.
        Running_component decoder(decoder_type, {{"auto_conversion_id", false}});
        // Leaves out the first key frame, so the decoder starts with counts 2 to 6, which refer to
        // a picture it has not seen.
        const auto results = feed(decoder, Messages(messages.begin() + 1, messages.end()));
        // Skipping is not a failure: the five calls before the key frame of count 7 return true
        // although they produce nothing.
        EXPECT_TRUE(std::all_of(results.begin(), results.begin() + 5, [](bool r) { return r; }));
        ASSERT_FALSE(decoder.sent().empty());
        for (const auto* message : decoder.sent())
            EXPECT_GE(count_of(message->data(0)), 7u);
    }
    // Key frames only: every frame that leaves is a key frame's; the
    // property's own text stays as it was.
    Running_component decoder(decoder_type, {{"auto_conversion_id", false}, {"key_frames_only_id", true}});
    feed(decoder, messages);
    EXPECT_LE(decoder.sent().size(), 2u);
    for (const auto* message : decoder.sent())
        EXPECT_TRUE(count_of(message->data(0)) == 1 || count_of(message->data(0)) == 7);
    EXPECT_EQ(keldo::cmp::prop::read_string(decoder.component->properties(), "options_id"), "");
}

// Each message tries the set-up again; a flood of messages leaves one line
// of each failure and, at stop, its count.
TEST(Media_decoder, fails_on_devices_this_machine_lacks_and_tries_again_with_the_next_message)
{
    const auto messages = packet_messages(clip("h264.mp4"), 2);
    // The two devices fail at different steps, vdpau when the device is created and cuda when the
    // codec is opened. The cuda text ends in a colon because a reason follows, hence the
    // comparison by prefix below.
    for (const auto& [device, logged] : std::vector<std::pair<std::string, std::string>>{
             {"vdpau", "FFmpeg: under_test: Failed to create hardware decoder."},
             {"cuda", "FFmpeg: under_test: Could not open codec.: "}})
    {
        Captured_log log;
        {
            Running_component decoder(decoder_type, {{"device_id", device}});
            for (int i = 0; i < 1000; ++i)
                EXPECT_FALSE(decoder.receive(messages[0])) << device;
            std::size_t failures = 0;
            for (const auto& message : log.messages())
                failures += message.rfind(logged, 0) == 0;
            // Counted while the decoder is still alive, before the lines that its stop adds: of
            // 1,000 equal failures just the first has been written.
            EXPECT_EQ(failures, 1u) << device << keldo::test::ffmpeg::log_text(log);
            EXPECT_TRUE(decoder.sent().empty());
        }
        EXPECT_LE(log.messages().size(), 12u) << device << keldo::test::ffmpeg::log_text(log);
        // The first failure had its own line, so the closing one stands for the other 999 and
        // gives 1000 as the total.
        EXPECT_TRUE(log.mentions("(the last of 999 like it; 1000 in all)")) << device << keldo::test::ffmpeg::log_text(log);
    }
}

TEST(Media_decoder, skips_garbage_and_truncated_packets_and_decodes_the_next_message)
{
    const auto messages = packet_messages(clip("mjpeg.avi"));
    const auto reference = framemd5(clip("mjpeg.avi"));
    // Both bad messages are copies with changed payloads, so they keep the valid codec data of the
    // clip and the bytes alone are at fault.
    auto garbage = std::make_shared<pbc::BaseType>(*messages[0]);
    garbage->mutable_data(0)->set_buffer(std::string(300, '\x55'));
    auto truncated = std::make_shared<pbc::BaseType>(*messages[1]);
    truncated->mutable_data(0)->mutable_buffer()->resize(4);
    Running_component decoder(decoder_type, {{"auto_conversion_id", false}});
    EXPECT_FALSE(decoder.receive(garbage));
    EXPECT_FALSE(decoder.receive(truncated));
    EXPECT_TRUE(decoder.sent().empty());
    // MJPEG pictures do not depend on each other, so the third packet decodes although the first
    // two were unusable; a codec with predicted frames would first need a key frame.
    EXPECT_TRUE(decoder.receive(messages[2]));
    EXPECT_TRUE(decoder.receive(messages[3]));
    ASSERT_EQ(decoder.sent().size(), 2u);
    // The first output is the clip's third frame, hence index 2 in the reference.
    EXPECT_EQ(md5_text(decoder.sent()[0]->data(0).buffer()), reference[2]);
    EXPECT_EQ(md5_text(decoder.sent()[1]->data(0).buffer()), reference[3]);
}

// A message that names itself base_type_safe without being one.
class Impostor final : public keldo::cmp::Message
{
  public:
    // The type name promises a class that the object does not have, so a check of the name passes
    // and the cast after it has to catch the difference.
    const std::string& get_type() const override { return keldo::cmp::message_type::base_type_safe(); }
};

TEST(Media_decoder, refuses_messages_without_codec_or_of_another_class)
{
    Running_component decoder(decoder_type, {});
    Captured_log log;
    auto without_codec = std::make_shared<pbc::BaseType>();
    without_codec->add_data()->set_buffer("x");
    EXPECT_FALSE(decoder.receive(without_codec));
    EXPECT_TRUE(log.contains("FFmpeg: Proto conversion: Message has no codec."))
        << keldo::test::ffmpeg::log_text(log);
    auto without_properties = std::make_shared<pbc::BaseType>();
    // This message gets one check further than the one before: it has a codec, but the codec has
    // no properties.
    without_properties->add_data()->mutable_metadata()->mutable_codec()->set_majortype(pbd::Codec::MEDIA);
    EXPECT_FALSE(decoder.receive(without_properties));
    EXPECT_TRUE(log.contains("FFmpeg: Proto conversion: Message has no properties."))
        << keldo::test::ffmpeg::log_text(log);
    // The failed cast throws inside the component, which logs the exception and returns false; the
    // caller of receive sees no exception.
    EXPECT_FALSE(decoder.receive(std::make_shared<Impostor>()));
    EXPECT_TRUE(
        log.contains("Media Decoder 'under_test': Exception while processing an input message: keldo: "
                     "Downcast failed."))
        << keldo::test::ffmpeg::log_text(log);
    EXPECT_TRUE(decoder.sent().empty());
}

} // namespace
