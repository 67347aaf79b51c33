// Container messages against FFmpeg's packets, frames and codec parameters:
// the layout of the messages, their time coordinates and time bases, and the
// refusal of messages whose payload does not hold what they state.
#include "keldo/ext/ffmpeg/log_bridge.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include "support/captured_log.h"
#include "support/data/ffmpeg_media.h"
#include "support/data/raw_video.h"
#include "support/resident_memory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
namespace fx = keldo::ext::ffmpeg;
namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
using keldo::test::Captured_log;
using keldo::test::ffmpeg::audio_of;
using keldo::test::ffmpeg::media_of;
using keldo::test::ffmpeg::stamps;
using keldo::test::ffmpeg::video_of;
using pbc::coordinates::Coordinate;
using pbc::coordinates::Time;

// A raw picture message of the format and size with the buffer.
pbc::BaseType raw_picture(pbd::VideoCodecProperties::PixelFormatType format, std::uint32_t width,
                          std::uint32_t height, std::string buffer)
{
    // Only the message itself gets a time stamp, the item gets none. That stamp, 123456, comes
    // back as the frame's pts in the picture test and as the grabbing time in the query test.
    pbc::BaseType message;
    message.set_sourceid("cam");
    fx::add_time_coordinate(*message.mutable_coordinates(), Time::Grabber, Time::UtcEpoch, 123456);
    auto& item = *message.add_data();
    keldo::test::set_raw_video(item, format, width, height);
    // The buffer goes in without a check against the stated size, so a caller can build a message
    // that states 64x48 RGB24 and holds one byte too few.
    item.set_buffer(std::move(buffer));
    return message;
}

// An audio message of the channels, rate and sample format with the buffer.
pbc::BaseType audio_message(std::uint32_t channels, pbd::AudioCodecProperties::SampleFormatType format,
                            std::string buffer)
{
    pbc::BaseType message;
    message.set_sourceid("mic");
    auto& item = *message.add_data();
    auto* codec = item.mutable_metadata()->mutable_codec();
    codec->set_majortype(pbd::Codec::MEDIA);
    codec->set_mediacodec(pbd::Codec::AUDIO);
    // The codec id is AAC whatever the sample format, though the frame tests fill the buffer with
    // plain samples. Their expectations follow the sample format; the id shows only in the codec
    // parameters.
    auto& media = media_of(item);
    media.set_codecid(pbd::MediaCodecProperties::CODEC_ID_AAC);
    // Asking for the mutable extension creates it, so even a message of 0 channels carries audio
    // properties and is taken as audio.
    auto& audio = *media.MutableExtension(pbd::AudioCodecProperties::AudioProperties);
    audio.set_channels(channels);
    audio.set_samplerate(48000);
    audio.set_sampleformat(format);
    item.set_buffer(std::move(buffer));
    return message;
}

// A planar float frame of the samples, channel c's sample i holding c * 10000 + i.
fx::Frame_pointer planar_float_frame(int channels, int samples)
{
    fx::Frame_pointer frame(av_frame_alloc());
    // Format, channel layout and sample count come before av_frame_get_buffer, which works out the
    // size of the planes from them.
    frame->format = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&frame->ch_layout, channels);
    frame->sample_rate = 48000;
    frame->nb_samples = samples;
    // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a function
    // that returns a frame. Alignment 0 leaves the choice to FFmpeg.
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    // A planar frame has one pointer per channel in extended_data. Below 10000 samples no two
    // channels share a value, so a sample read from the wrong plane shows: channel 1's sample 999
    // is 10999.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            reinterpret_cast<float*>(frame->extended_data[c])[i] = static_cast<float>(c * 10000 + i);
    return frame;
}

TEST(Ffmpeg_message_to_packet, borrows_the_buffer_and_takes_times_key_flag_and_klv_stream)
{
    pbc::BaseType message;
    // The reference is used to the end of the test: each edit of the item is seen by the next
    // conversion of the same message.
    auto& item = *message.add_data();
    keldo::test::set_video(item, pbd::MediaCodecProperties::CODEC_ID_H264,
                           pbd::VideoCodecProperties::PIX_FMT_YUV420P, 64, 48);
    item.set_buffer("encoded");
    fx::add_time_coordinate(*item.mutable_coordinates(), Time::Grabber, Time::Pts, 1000);
    media_of(item).MutableExtension(pbd::VideoCodecProperties::VideoProperties)->set_iskeyframe(true);

    // Index 3 of a message of one item: that item, stream index 3.
    const auto packet = fx::message_to_packet(message, 3);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->stream_index, 3);
    EXPECT_EQ(packet->pts, 1000);
    // The item has a Pts and no Dts, and the dts takes the Pts' value instead of staying unset.
    EXPECT_EQ(packet->dts, 1000);
    // In FFmpeg -1 is the unknown byte position; the packet comes from no file.
    EXPECT_EQ(packet->pos, -1);
    EXPECT_TRUE(packet->flags & AV_PKT_FLAG_KEY);
    // The address is compared, not the bytes: the packet points into the message's buffer. The
    // message has to outlive the packet, and its buffer must not change while the packet is in
    // use.
    EXPECT_EQ(packet->data, reinterpret_cast<const std::uint8_t*>(item.buffer().data()));
    EXPECT_EQ(packet->size, 7);

    // The last Pts and Dts count; KLV carries its first stream index as side data.
    fx::add_time_coordinate(*item.mutable_coordinates(), Time::Grabber, Time::Dts, 900);
    // The item now holds Pts 1000, Dts 900 and Pts 1040 in this order. The packet takes 1040 over
    // 1000, and with a Dts present the dts no longer follows the Pts.
    fx::add_time_coordinate(*item.mutable_coordinates(), Time::Grabber, Time::Pts, 1040);
    media_of(item).set_codecid(pbd::MediaCodecProperties::CODEC_ID_SMPTE_KLV);
    item.add_streamindices("258");
    const auto klv = fx::message_to_packet(message, 0);
    EXPECT_EQ(klv->pts, 1040);
    EXPECT_EQ(klv->dts, 900);
    // The side data belongs to the packet, so stream_id is good only as long as klv lives. The
    // size has to be 1: 258 is 256 + 2, and the one byte keeps the 2.
    std::size_t size = 0;
    const std::uint8_t* stream_id = av_packet_get_side_data(klv.get(), AV_PKT_DATA_MPEGTS_STREAM_ID, &size);
    ASSERT_NE(stream_id, nullptr);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(*stream_id, 2); // 258 in 8 bits

    // Without time coordinates: FFmpeg's "no time".
    item.clear_coordinates();
    EXPECT_EQ(fx::message_to_packet(message, 0)->pts, AV_NOPTS_VALUE);
}

TEST(Ffmpeg_message_to_packet, gives_an_empty_packet_without_codec_or_properties_and_none_without_data)
{
    Captured_log log;
    pbc::BaseType message;
    // The item has a buffer but no metadata. Nothing says what the bytes are, so the packet comes
    // back without them.
    message.add_data()->set_buffer("x");
    const auto without_codec = fx::message_to_packet(message, 0);
    ASSERT_NE(without_codec, nullptr);
    EXPECT_EQ(without_codec->data, nullptr);
    // Setting the major type creates metadata and codec on the way, which gets this item past the
    // first check and leaves only the media properties missing.
    message.mutable_data(0)->mutable_metadata()->mutable_codec()->set_majortype(pbd::Codec::MEDIA);
    const auto without_properties = fx::message_to_packet(message, 0);
    ASSERT_NE(without_properties, nullptr);
    EXPECT_EQ(without_properties->size, 0);
    EXPECT_TRUE(log.contains("FFmpeg: Proto conversion: Message has no codec."));
    EXPECT_TRUE(log.contains("FFmpeg: Proto conversion: Message has no properties."));
    // A message without any data entry gives a null pointer, unlike the two empty packets above. A
    // caller has to test for both.
    EXPECT_EQ(fx::message_to_packet(pbc::BaseType(), 0), nullptr);
    EXPECT_EQ(fx::message_to_codec_parameters(pbc::BaseType(), "none"), nullptr);
}

TEST(Ffmpeg_message_to_codec_parameters, states_codec_format_size_rate_and_extra_data)
{
    // The buffer is empty: the parameters of a picture come from its metadata alone, where a frame
    // would need the bytes.
    auto message = raw_picture(pbd::VideoCodecProperties::PIX_FMT_NV12, 64, 48, "");
    media_of(*message.mutable_data(0)).set_extradata(std::string("\x01\x02\x03", 3));
    const auto parameters = fx::message_to_codec_parameters(message, "none");
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->codec_type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(parameters->codec_id, AV_CODEC_ID_RAWVIDEO);
    EXPECT_EQ(parameters->format, AV_PIX_FMT_NV12);
    EXPECT_EQ(parameters->width, 64);
    EXPECT_EQ(parameters->height, 48);
    // For video this field holds the frame rate. It is 1000000 here and turns to 29 once 29.97 is
    // set below, cut to a whole number and not rounded to 30.
    EXPECT_EQ(parameters->sample_rate, 1000000);
    // The size counts the 3 bytes and leaves out the padding. FFmpeg wants zeroed padding after
    // extradata because its bit readers may run past the end; the comparison covers 3 + 4 bytes.
    ASSERT_EQ(parameters->extradata_size, 3);
    EXPECT_EQ(std::memcmp(parameters->extradata, "\x01\x02\x03\0\0\0\0", 7), 0); // zero padding follows

    message.mutable_data(0)->mutable_metadata()->set_framerate(29.97);
    EXPECT_EQ(fx::message_to_codec_parameters(message, "none")->sample_rate, 29);
    // "none" keeps the codec the message states; any other name, here "hevc", takes the place of
    // the stated raw video.
    EXPECT_EQ(fx::message_to_codec_parameters(message, "hevc")->codec_id, AV_CODEC_ID_HEVC);

    // 1000 frames of two-channel 32-bit float: the frame size in samples.
    const auto audio = fx::message_to_codec_parameters(
        audio_message(2, pbd::AudioCodecProperties::SAMPLE_FMT_FLT, std::string(8000, '\0')), "none");
    EXPECT_EQ(audio->codec_type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(audio->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(audio->format, AV_SAMPLE_FMT_FLT);
    EXPECT_EQ(audio->ch_layout.nb_channels, 2);
    EXPECT_EQ(audio->sample_rate, 48000);
    // 8000 bytes / (2 channels x 4 bytes) = 1000.
    EXPECT_EQ(audio->frame_size, 1000);
    // With 0 channels the divisor of that sum would be 0. The parameters still come back, with a
    // frame size of 0.
    const auto silent = fx::message_to_codec_parameters(
        audio_message(0, pbd::AudioCodecProperties::SAMPLE_FMT_FLT, std::string(8000, '\0')), "none");
    EXPECT_EQ(silent->frame_size, 0);
}

TEST(Ffmpeg_message_to_frame, copies_the_picture_with_its_range_and_grabbing_time)
{
    // yuvj420p 4x2: 8 luma bytes and two chroma planes of 2.
    const std::string picture = "ABCDEFGHijkl";
    // The planes lie one after another: luma ABCD and EFGH, then ij and kl, as each chroma plane
    // of a 4x2 picture is 2x1.
    const auto message = raw_picture(pbd::VideoCodecProperties::PIX_FMT_YUVJ420P, 4, 2, picture);
    const auto frame = fx::message_to_frame(message);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->format, AV_PIX_FMT_YUVJ420P);
    // The J formats of FFmpeg mean full range. The same bytes as plain yuv420p are expected in
    // limited range at the end of the test.
    EXPECT_EQ(frame->color_range, AVCOL_RANGE_JPEG);
    EXPECT_EQ(frame->pts, 123456);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->data[0]), 4), "ABCD");
    // FFmpeg may pad its lines, so the second one starts at linesize[0] and not at byte 4.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->data[0] + frame->linesize[0]), 4), "EFGH");
    EXPECT_EQ(frame->data[1][0], 'i');
    // The last byte of the message: reaching it shows that all three planes were copied.
    EXPECT_EQ(frame->data[2][1], 'l');
    // The frame owns its picture: the message's bytes are elsewhere.
    EXPECT_NE(frame->data[0], reinterpret_cast<const std::uint8_t*>(message.data(0).buffer().data()));
    EXPECT_EQ(fx::message_to_frame(raw_picture(pbd::VideoCodecProperties::PIX_FMT_YUV420P, 4, 2, picture))
                  ->color_range,
              AVCOL_RANGE_MPEG);
}

TEST(Ffmpeg_message_to_frame, refuses_payloads_that_do_not_hold_what_the_message_states)
{
    // what names the case in a failed expectation; logged is the line expected after the common
    // prefix.
    struct Case
    {
        const char* what;
        pbc::BaseType message;
        const char* logged;
    };
    // The short buffer is the edge of the size check: 64 x 48 x 3 = 9216 bytes are needed and 9215
    // given. In the two cases without a size the line told is about the size, not about the 3
    // bytes of buffer.
    const std::vector<Case> cases = {
        {"short buffer",
         raw_picture(pbd::VideoCodecProperties::PIX_FMT_RGB24, 64, 48, std::string(64 * 48 * 3 - 1, 'x')),
         "Buffer of 9215 bytes is shorter than the picture of 9216 bytes."},
        {"no width", raw_picture(pbd::VideoCodecProperties::PIX_FMT_RGB24, 0, 48, "xyz"),
         "Picture has no size."},
        {"no height", raw_picture(pbd::VideoCodecProperties::PIX_FMT_RGB24, 64, 0, "xyz"),
         "Picture has no size."},
        {"no FFmpeg format",
         raw_picture(pbd::VideoCodecProperties::PIX_FMT_YUVA422P_LIBAV, 4, 4, std::string(64, 'x')),
         "Picture has no known pixel format."},
        {"no channels", audio_message(0, pbd::AudioCodecProperties::SAMPLE_FMT_FLT, std::string(64, 'x')),
         "Audio has no channels."},
        {"no sample format",
         audio_message(2, pbd::AudioCodecProperties::SAMPLE_FMT_NONE, std::string(64, 'x')),
         "Audio has no known sample format."},
        {"no data", pbc::BaseType(), "Message has no data."},
    };
    for (const auto& c : cases)
    {
        // Each case's line told whole: a repeated one is only counted.
        fx::close_repeated_ffmpeg_lines();
        // A new capture for each case, opened after the repeats are closed, so that it holds only
        // what this conversion tells.
        Captured_log log;
        EXPECT_EQ(fx::message_to_frame(c.message), nullptr) << c.what;
        EXPECT_TRUE(log.contains(std::string("FFmpeg: Proto conversion: ") + c.logged)) << c.what;
        // One line and no more: a refusal ends the conversion, with no second complaint after it.
        EXPECT_EQ(log.messages().size(), 1u) << c.what;
    }
}

// A picture item whose media properties also carry audio with a sample
// format (as a Network Reader may deliver it): a frame is one kind, so the
// item is refused, told once and then counted, and nothing of a fill is
// left behind: 200 such items at 1280x720 hold the resident size within a
// few MB of 200 pictures alone (each lost fill would keep 1.4 MB).
TEST(Ffmpeg_message_to_frame, refuses_a_picture_item_that_also_carries_audio_and_keeps_nothing)
{
    const std::uint32_t width = 1280;
    const std::uint32_t height = 720;
    // The buffer has exactly the bytes the picture needs, 1280 x 720 x 3 / 2 = 1382400, so the
    // picture alone converts and only the added audio can be the reason for a refusal.
    const auto picture = raw_picture(pbd::VideoCodecProperties::PIX_FMT_YUV420P, width, height,
                                     std::string(width * height * 3 / 2, '\x40'));
    // A copy, since the picture without audio is measured first as the baseline.
    auto both = picture;
    auto& audio = *media_of(*both.mutable_data(0)).MutableExtension(pbd::AudioCodecProperties::AudioProperties);
    // Channels and sample format are both given; without them the item could be refused as audio
    // without channels or format, and the mixed case would go untested.
    audio.set_channels(2);
    audio.set_samplerate(48000);
    audio.set_sampleformat(pbd::AudioCodecProperties::SAMPLE_FMT_FLTP);
    // Runs the conversion 200 times and gives the change of the resident size. The difference is
    // signed because the process may also shrink, which unsigned values would turn into a huge
    // growth.
    const auto grown = [](const std::function<void()>& run)
    {
        const std::size_t before = keldo::test::resident_bytes();
        for (int i = 0; i < 200; ++i)
            run();
        return static_cast<long long>(keldo::test::resident_bytes()) - static_cast<long long>(before);
    };
    // The pictures alone first, so that the allocator's pools are as large
    // as one picture needs before the items with audio are measured.
    const long long pictures = grown([&] { EXPECT_NE(fx::message_to_frame(picture), nullptr); });
    // The capture starts after the plain pictures, so that its lines come from the mixed items
    // alone.
    Captured_log log;
    // Each pass converts the item twice, as a frame and as a view, which makes 400 refusals for
    // the one line expected below.
    const long long refused = grown(
        [&]
        {
            EXPECT_EQ(fx::message_to_frame(both), nullptr);
            EXPECT_EQ(fx::message_to_frame_view(both), nullptr);
        });
    const std::string told =
        "FFmpeg: Proto conversion: Item carries both video and audio properties; a frame is one kind: refused.";
    const auto messages = log.messages();
    // The whole line has to match. The limit after it leaves room for one line besides the
    // refusal.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), told), 1) << messages.size();
    EXPECT_LE(messages.size(), 2u);
    // The memory is compared only where the platform's figure can be relied on; the log checks
    // above hold everywhere.
    if (keldo::test::resident_memory_tells)
    {
        // One lost fill in each of the 200 passes would add about 276 MB. The allowance of 8388608
        // bytes is passed from the seventh lost fill on, as 7 x 1382400 = 9676800.
        EXPECT_LT(refused, pictures + 8 * 1024 * 1024) << refused << " " << pictures;
    }
}

TEST(Ffmpeg_message_to_frame, copies_planar_and_packed_samples)
{
    // Two channels of four floats, planar: one block per channel.
    std::string planar(32, '\0');
    // Channel 0 gets the values 0 to 3 and channel 1 the values 4 to 7. The 32 bytes / (2 x 4)
    // make 4 samples per channel.
    for (int i = 0; i < 8; ++i)
        reinterpret_cast<float*>(&planar[0])[i] = static_cast<float>(i);
    const auto frame =
        fx::message_to_frame(audio_message(2, pbd::AudioCodecProperties::SAMPLE_FMT_FLTP, planar));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->nb_samples, 4);
    EXPECT_EQ(frame->ch_layout.nb_channels, 2);
    // The first and last sample of the second block show that the split falls after 16 bytes; read
    // as packed samples, channel 1 would begin with 1.
    EXPECT_EQ(reinterpret_cast<float*>(frame->extended_data[1])[0], 4.0f);
    EXPECT_EQ(reinterpret_cast<float*>(frame->extended_data[1])[3], 7.0f);
    // A buffer that is no whole number of samples: the part that is.
    const auto packed = fx::message_to_frame(
        audio_message(2, pbd::AudioCodecProperties::SAMPLE_FMT_S16, std::string("\1\0\2\0\3\0\4\0\5", 9)));
    ASSERT_NE(packed, nullptr);
    // One sample of both channels takes 2 x 2 = 4 bytes, so 9 bytes hold 2 samples and the ninth
    // byte is left out.
    EXPECT_EQ(packed->nb_samples, 2);
    // Index 3 is the second channel of the second sample. The bytes 4, 0 read as 4 on a
    // little-endian machine.
    EXPECT_EQ(reinterpret_cast<std::int16_t*>(packed->data[0])[3], 4);
}

TEST(Ffmpeg_raw_message_from_input, puts_the_frame_into_a_copy_of_the_input)
{
    // The input states another format and size than the frame and holds a payload of no use, so a
    // value taken from the wrong side shows in the expectations.
    auto input = raw_picture(pbd::VideoCodecProperties::PIX_FMT_YUV420P, 4, 2, "ignored");
    auto& item = *input.mutable_data(0);
    item.set_dataid("3-28-0-4-2");
    item.add_streamindices("1");
    fx::add_time_coordinate(*item.mutable_coordinates(), Time::Grabber, Time::Pts, 77);
    item.mutable_metadata()->set_framerate(25);
    // Both lists get one entry, and only the sensors are expected in the output; the GPS entries
    // stay behind.
    input.add_sensors()->set_name("s");
    input.add_gps();

    const auto frame =
        fx::message_to_frame(raw_picture(pbd::VideoCodecProperties::PIX_FMT_RGB24, 2, 2, "abcdefghijkl"));
    // "none" states the frame's own pixel format and the empty string keeps the input's stream
    // indices.
    const auto same = fx::raw_message_from_input(input, *frame, "none", "");
    ASSERT_EQ(same->data_size(), 1);
    const auto& out = same->data(0);
    // The message holds the picture packed, 2 x 2 x 3 = 12 bytes, without any padding the frame's
    // lines may have.
    EXPECT_EQ(out.buffer(), "abcdefghijkl");
    EXPECT_EQ(video_of(out).pixelformat(), pbd::VideoCodecProperties::PIX_FMT_RGB24);
    EXPECT_EQ(video_of(out).width(), 2u);
    // raw_picture leaves this flag unset, so it is the conversion that marks the raw picture as a
    // key frame.
    EXPECT_TRUE(video_of(out).iskeyframe());
    EXPECT_EQ(media_of(out).codecid(), pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO);
    // The data id is copied as it stands and not rebuilt from the 2x2 frame.
    EXPECT_EQ(out.dataid(), "3-28-0-4-2");
    EXPECT_EQ(out.streamindices(0), "1");
    EXPECT_EQ(stamps(out.coordinates(), Time::Pts), std::vector<std::uint64_t>{77});
    EXPECT_EQ(out.metadata().framerate(), 25);
    EXPECT_EQ(same->sourceid(), "cam");
    EXPECT_EQ(same->sensors_size(), 1);
    EXPECT_EQ(same->gps_size(), 0);

    // A named format is stated in place of the frame's own, and a given stream index replaces the
    // input's "1" instead of joining it.
    const auto relabelled = fx::raw_message_from_input(input, *frame, "bgr24", "7");
    EXPECT_EQ(video_of(relabelled->data(0)).pixelformat(), pbd::VideoCodecProperties::PIX_FMT_BGR24);
    EXPECT_EQ(relabelled->data(0).streamindices_size(), 1);
    EXPECT_EQ(relabelled->data(0).streamindices(0), "7");
}

TEST(Ffmpeg_raw_message_from_input, pads_samples_to_ffmpegs_alignment_and_turns_video_entries_into_audio)
{
    const auto input = raw_picture(pbd::VideoCodecProperties::PIX_FMT_YUV420P, 4, 2, "x");
    // 1000 is no multiple of 32, to which FFmpeg rounds the sample count at its default alignment:
    // each channel grows to 1024 samples.
    const auto frame = planar_float_frame(2, 1000);
    const auto message = fx::raw_message_from_input(input, *frame, "none", "");
    const auto& out = message->data(0);
    ASSERT_EQ(out.buffer().size(), 8192u); // 2 x 1024 x 4
    // The video properties have to go: an item carrying both kinds is one that message_to_frame
    // refuses.
    EXPECT_FALSE(media_of(out).HasExtension(pbd::VideoCodecProperties::VideoProperties));
    EXPECT_EQ(audio_of(out).channels(), 2u);
    EXPECT_EQ(audio_of(out).samplerate(), 48000u);
    EXPECT_EQ(audio_of(out).sampleformat(), pbd::AudioCodecProperties::SAMPLE_FMT_FLTP);
    // The codec id says 32-bit float only; that the samples are planar is told by the sample
    // format.
    EXPECT_EQ(media_of(out).codecid(), pbd::MediaCodecProperties::CODEC_ID_PCM_F32LE);
    EXPECT_EQ(out.metadata().codec().mediacodec(), pbd::Codec::AUDIO);
    const auto* samples = reinterpret_cast<const float*>(out.buffer().data());
    EXPECT_EQ(samples[999], 999.0f);
    EXPECT_EQ(samples[1000], 0.0f); // padding
    // The second channel starts after the padded length, at 1024 and not at 1000. A reader who
    // works out the count from the size gets 8192 / (2 x 4) = 1024 samples, padding included.
    EXPECT_EQ(samples[1024], 10000.0f);
    EXPECT_EQ(samples[1024 + 999], 10999.0f);
}

TEST(Ffmpeg_encoded_message_from_input, stamps_the_packets_times_and_restamps_grabbing_times_on_request)
{
    pbc::BaseType input;
    input.set_sourceid("enc");
    // A stamp far from any present time, so that a kept stamp and a renewed one cannot be mixed
    // up.
    fx::add_time_coordinate(*input.mutable_coordinates(), Time::Grabber, Time::UtcEpoch, 5);
    auto& item = *input.add_data();
    keldo::test::set_raw_video(item, pbd::VideoCodecProperties::PIX_FMT_YUV420P, 64, 48);
    item.set_buffer("raw");
    item.mutable_metadata()->set_framerate(25);
    // Only fields of the context are filled in and no encoder is opened, so the test runs without
    // a CUDA device.
    const auto context = fx::make_shared_codec_context(avcodec_alloc_context3(nullptr));
    context->codec_type = AVMEDIA_TYPE_VIDEO;
    context->codec_id = AV_CODEC_ID_H264;
    context->width = 64;
    context->height = 48;
    context->pix_fmt = AV_PIX_FMT_CUDA;
    // In this base the pts of 3600 is 3600 / 90000 = 0.04 s, one picture at 25 per second.
    context->time_base = {1, 90000};
    // av_packet_free takes the address of a pointer, hence the deleter that passes its own copy.
    std::shared_ptr<AVPacket> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    // This call also resets the packet's fields to their defaults, so times and flags have to be
    // set after it.
    av_new_packet(packet.get(), 3);
    std::memcpy(packet->data, "h26", 3);
    packet->pts = 3600;
    packet->dts = 0;
    packet->flags = AV_PKT_FLAG_KEY;

    const auto kept = fx::encoded_message_from_input(input, context, packet, false);
    const auto& out = kept->data(0);
    EXPECT_EQ(out.buffer(), "h26");
    EXPECT_EQ(media_of(out).codecid(), pbd::MediaCodecProperties::CODEC_ID_H264);
    EXPECT_EQ(video_of(out).pixelformat(), pbd::VideoCodecProperties::PIX_FMT_NV12); // a hardware frame's
    EXPECT_TRUE(video_of(out).iskeyframe());
    EXPECT_EQ(stamps(out.coordinates(), Time::Pts), std::vector<std::uint64_t>{3600});
    // A dts of 0 is a time like any other and is stamped, not taken as missing.
    EXPECT_EQ(stamps(out.coordinates(), Time::Dts), std::vector<std::uint64_t>{0});
    EXPECT_EQ(out.metadata().timebase().denominator(), 90000u);
    // The input's frame rate of 25 is dropped: the encoded item states its times by the time base.
    EXPECT_FALSE(out.metadata().has_framerate());
    EXPECT_EQ(stamps(kept->coordinates(), Time::UtcEpoch), std::vector<std::uint64_t>{5});

    const auto restamped = fx::encoded_message_from_input(input, context, packet, true);
    const auto now = stamps(restamped->coordinates(), Time::UtcEpoch);
    // Exactly one stamp: the new time replaces the 5 and is not added beside it.
    ASSERT_EQ(now.size(), 1u);
    // The stamp may be up to 60000000 microseconds, one minute, old. The old value 5 would fail by
    // far.
    EXPECT_GE(now[0] + 60000000, fx::now_microseconds());
}

TEST(Ffmpeg_message_queries, answer_key_frames_time_bases_grabbing_times_and_format_names)
{
    // The empty buffers do not matter here, as the queries are answered from metadata and time
    // coordinates.
    auto video = raw_picture(pbd::VideoCodecProperties::PIX_FMT_NV12, 4, 2, "");
    const auto audio = audio_message(2, pbd::AudioCodecProperties::SAMPLE_FMT_S16P, "");
    pbc::BaseType without_codec;
    without_codec.add_data();
    pbc::BaseType without_properties;
    without_properties.add_data()->mutable_metadata()->mutable_codec()->set_majortype(pbd::Codec::MEDIA);

    // Opened before the first query, because well-formed messages are expected to leave the log
    // empty.
    Captured_log log;
    EXPECT_FALSE(fx::is_key_frame(video)); // IsKeyFrame unset
    media_of(*video.mutable_data(0))
        .MutableExtension(pbd::VideoCodecProperties::VideoProperties)
        ->set_iskeyframe(true);
    EXPECT_TRUE(fx::is_key_frame(video));
    // Audio has no key frame flag, and each audio message counts as a key frame.
    EXPECT_TRUE(fx::is_key_frame(audio));
    EXPECT_TRUE(log.messages().empty());
    // Where codec, data or properties are missing the answer is yes as well, so a true alone does
    // not show that the message is a usable picture.
    EXPECT_TRUE(fx::is_key_frame(without_codec));
    EXPECT_TRUE(fx::is_key_frame(pbc::BaseType()));
    EXPECT_TRUE(fx::is_key_frame(without_properties));
    EXPECT_EQ(log.messages(),
              // The second "no codec" is counted, not told again.
              (std::vector<std::string>{"FFmpeg: Proto conversion: Message has no codec.",
                                        "FFmpeg: Proto conversion: Message has no properties."}));

    // Without a time base of its own the message is read in microseconds, 1/1000000.
    EXPECT_EQ(fx::message_time_base(video), std::make_pair(1u, 1000000u));
    auto& time_base = *video.mutable_data(0)->mutable_metadata()->mutable_timebase();
    time_base.set_numerator(1);
    time_base.set_denominator(90000);
    EXPECT_EQ(fx::message_time_base(video), std::make_pair(1u, 90000u));
    EXPECT_EQ(fx::message_grabbing_time(video), 123456u);
    // No grabbing time gives 0, which a caller cannot tell from a stamp of 0.
    EXPECT_EQ(fx::message_grabbing_time(audio), 0u);
    EXPECT_EQ(fx::message_format_name(video), "nv12");
    EXPECT_EQ(fx::message_format_name(audio), "s16p");
    EXPECT_EQ(fx::message_format_name(without_codec), "");
}

TEST(Ffmpeg_packet_to_message, describes_inter_frame_video_with_its_times_from_the_files_modification)
{
    const auto path = keldo::test::ffmpeg::clip("h264_1080p.mp4");
    ASSERT_FALSE(path.empty());
    // The test changes the modification time, so it works on a copy and leaves the clip as other
    // tests use it. Overwriting lets a second run find the old copy in place.
    const auto copy = path.parent_path() / "dated.mp4";
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    // Access and modification time in seconds. They are set before the file is opened, as the
    // start time expected below is worked out from them.
    const utimbuf dates{1600000000, 1600000000};
    ASSERT_EQ(::utime(copy.c_str(), &dates), 0);

    const auto input = keldo::test::ffmpeg::open_input(copy);
    ASSERT_NE(input, nullptr);
    const AVStream& stream = *input->streams[0];
    fx::Packet_pointer packet(av_packet_alloc());
    ASSERT_GE(av_read_frame(input.get(), packet.get()), 0);
    // Taken before the conversion, which makes it a lower bound for the message's own stamp.
    const auto before = fx::now_microseconds();
    const auto message = fx::packet_to_message("src", "cam0", input, *packet, 1);

    EXPECT_EQ(message->sourceid(), "src");
    ASSERT_EQ(stamps(message->coordinates(), Time::UtcEpoch).size(), 1u);
    EXPECT_GE(stamps(message->coordinates(), Time::UtcEpoch)[0], before);
    // The file's end falls on its modification time.
    const std::int64_t origin = 1600000000LL * 1000000 - input->duration;
    // FFmpeg gives the duration in microseconds, so the seconds are scaled to match. A clip of 10
    // s would start at 1600000000000000 - 10000000 = 1599999990000000.
    EXPECT_EQ(input->start_time_realtime, origin);
    // A second UtcEpoch stamp, of the Device kind, beside the current time read above: when the
    // picture was taken by the file's date, not when it was read.
    const auto device = stamps(message->coordinates(), Time::UtcEpoch, Time::Device);
    ASSERT_EQ(device.size(), 1u);
    // The comparison is exact, so the sum is done in double and in this order, and cut to whole
    // microseconds at the end. With a base of 1/90000 a pts of 3600 would add 40000 to the origin.
    EXPECT_EQ(device[0], static_cast<std::uint64_t>(av_q2d(stream.time_base) *
                                                        static_cast<double>(packet->pts) * 1000000.0 +
                                                    static_cast<double>(origin)));

    const auto& item = message->data(0);
    EXPECT_EQ(item.dataid(), "3-28-0-1920-1080");
    // The length is given because encoded data may contain zero bytes.
    EXPECT_EQ(item.buffer(), std::string(reinterpret_cast<const char*>(packet->data), packet->size));
    EXPECT_EQ(item.streamindices(0), "cam0");
    EXPECT_EQ(stamps(item.coordinates(), Time::Count), std::vector<std::uint64_t>{1});
    EXPECT_EQ(stamps(item.coordinates(), Time::Pts),
              std::vector<std::uint64_t>{static_cast<std::uint64_t>(packet->pts)});
    EXPECT_EQ(stamps(item.coordinates(), Time::Dts),
              std::vector<std::uint64_t>{static_cast<std::uint64_t>(packet->dts)});
    EXPECT_EQ(item.metadata().timebase().denominator(), static_cast<std::uint32_t>(stream.time_base.den));
    // This video has times in a time base and no frame rate; the intra-only clip in the next test
    // is the other way round.
    EXPECT_FALSE(item.metadata().has_framerate());
    EXPECT_EQ(media_of(item).extradata().size(), static_cast<std::size_t>(stream.codecpar->extradata_size));
    EXPECT_TRUE(video_of(item).iskeyframe());
    EXPECT_EQ(video_of(item).width(), 1920u);
    EXPECT_EQ(item.metadata().codec().mediacodec(), pbd::Codec::VIDEO);
}

TEST(Ffmpeg_packet_to_message, gives_intra_only_video_a_frame_rate_and_audio_its_time_base)
{
    const auto mjpeg = keldo::test::ffmpeg::packet_messages(keldo::test::ffmpeg::clip("mjpeg.avi"), 1);
    // An ASSERT, since the first message is read right after it.
    ASSERT_EQ(mjpeg.size(), 1u);
    const auto& picture = mjpeg[0]->data(0);
    EXPECT_EQ(picture.dataid(), "3-8-12-320-240");
    EXPECT_EQ(picture.metadata().framerate(), 25.0);
    // For intra-only video the frame rate stands in for the time base, and neither a Pts nor a
    // device time is given.
    EXPECT_FALSE(picture.metadata().has_timebase());
    EXPECT_TRUE(stamps(picture.coordinates(), Time::Pts).empty());
    EXPECT_TRUE(stamps(mjpeg[0]->coordinates(), Time::UtcEpoch, Time::Device).empty());

    // Two packets are read so that the count can be seen to go on: the second one carries 2.
    const auto aac = keldo::test::ffmpeg::packet_messages(keldo::test::ffmpeg::clip("stereo.aac"), 2);
    ASSERT_EQ(aac.size(), 2u);
    const auto& sound = aac[1]->data(0);
    EXPECT_FALSE(sound.has_dataid());
    EXPECT_EQ(media_of(sound).codecid(), pbd::MediaCodecProperties::CODEC_ID_AAC);
    EXPECT_EQ(audio_of(sound).channels(), 2u);
    EXPECT_EQ(audio_of(sound).samplerate(), 48000u);
    // The packet is still encoded, and no sample format is stated for it.
    EXPECT_FALSE(audio_of(sound).has_sampleformat());
    EXPECT_EQ(stamps(sound.coordinates(), Time::Pts).size(), 1u);
    EXPECT_EQ(stamps(sound.coordinates(), Time::Count), std::vector<std::uint64_t>{2});
    EXPECT_TRUE(sound.metadata().has_timebase());
}

TEST(Ffmpeg_decoded_frame_to_message, packs_the_picture_as_raw_video_with_its_device_time)
{
    const auto input = keldo::test::ffmpeg::open_input(keldo::test::ffmpeg::clip("mjpeg.avi"));
    ASSERT_NE(input, nullptr);
    // Set by hand so that the device time does not depend on the date of the clip.
    input->start_time_realtime = 1000;
    fx::Frame_pointer frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_GRAY8;
    frame->width = 3;
    frame->height = 2;
    // With an alignment of 32 a line of 3 pixels is padded, so the second line is written at
    // linesize[0]. The expected "abcdef" shows that the padding is left out of the message.
    ASSERT_EQ(av_frame_get_buffer(frame.get(), 32), 0);
    std::memcpy(frame->data[0], "abc", 3);
    std::memcpy(frame->data[0] + frame->linesize[0], "def", 3);
    frame->pts = 2; // two frames of 1/25 s

    const auto message = fx::decoded_frame_to_message("src", "0", 0, input, *frame, 9);
    const auto& item = message->data(0);
    EXPECT_EQ(item.buffer(), "abcdef");
    EXPECT_EQ(item.dataid(), "3-14-8-3-2");
    EXPECT_EQ(video_of(item).pixelformat(), pbd::VideoCodecProperties::PIX_FMT_GRAY8);
    // The start of 1000 plus 2 pictures of 1/25 s, that is 2 x 40000 microseconds, makes 81000.
    EXPECT_EQ(stamps(message->coordinates(), Time::UtcEpoch, Time::Device),
              std::vector<std::uint64_t>{81000});
    EXPECT_EQ(stamps(item.coordinates(), Time::Count), std::vector<std::uint64_t>{9});
    EXPECT_EQ(item.metadata().framerate(), 25.0);
}

} // namespace
