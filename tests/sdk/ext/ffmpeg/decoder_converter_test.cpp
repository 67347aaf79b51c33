// The FFmpeg wrappers: the decoder on devices this machine lacks, the
// converter's set-up and its rebuild for frames of another shape, and the
// audio FIFO's fixed-size frames.
#include "keldo/ext/ffmpeg/ffmpeg_audio_fifo.h"
#include "keldo/ext/ffmpeg/ffmpeg_converter.h"
#include "keldo/ext/ffmpeg/ffmpeg_decoder.h"
#include "keldo/ext/ffmpeg/message_conversions.h"

#include "support/captured_log.h"
#include "support/data/ffmpeg_media.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
namespace fx = keldo::ext::ffmpeg;
using keldo::test::Captured_log;

// Suits 4:2:0 formats such as YUV420P and NV12, since planes after the first are filled for half
// the height: 1080 rows of luma, 540 of chroma. Format, width and height must be set before the
// buffer is requested, because they determine its size.
fx::Frame_pointer video_frame(AVPixelFormat format, int width, int height)
{
    fx::Frame_pointer frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    // NV12 has two planes and YUV420P three, so the loop ends at the first null plane pointer.
    // Whole lines are filled, padding included.
    for (int plane = 0; plane < 4 && frame->data[plane]; ++plane)
        std::memset(frame->data[plane], 100 + plane,
                    static_cast<std::size_t>(frame->linesize[plane]) *
                        static_cast<std::size_t>(plane ? height / 2 : height));
    return frame;
}

// For planar float, each channel gets the same ramp: sample i holds first + i. A test can then
// tell from a value which input sample it came from. Other formats keep the buffer as allocated,
// so their contents must not be compared.
fx::Frame_pointer audio_frame(AVSampleFormat format, int channels, int samples, float first = 0.0f)
{
    fx::Frame_pointer frame(av_frame_alloc());
    frame->format = format;
    av_channel_layout_default(&frame->ch_layout, channels);
    frame->sample_rate = 48000;
    frame->nb_samples = samples;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    if (format == AV_SAMPLE_FMT_FLTP)
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                reinterpret_cast<float*>(frame->extended_data[c])[i] = first + static_cast<float>(i);
    return frame;
}

// A two-channel float FIFO of the frame size.
std::unique_ptr<fx::FFmpeg_audio_fifo> float_fifo(int frame_size)
{
    fx::Codec_parameters_pointer parameters(avcodec_parameters_alloc());
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = AV_CODEC_ID_PCM_F32LE;
    parameters->format = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&parameters->ch_layout, 2);
    parameters->sample_rate = 48000;
    // This is the number of samples per frame handed out. Zero or a negative value turns the
    // splitting off.
    parameters->frame_size = frame_size;
    auto fifo = std::make_unique<fx::FFmpeg_audio_fifo>("fifo");
    EXPECT_TRUE(fifo->setup_from_parameters(*parameters));
    return fifo;
}

fx::Codec_parameters_pointer h264_parameters()
{
    // The parameters take the way they take between components: the first packet of the clip
    // becomes a message, and they are read back from it. at() throws if the clip gave no message,
    // so an empty list is not indexed.
    const auto messages = keldo::test::ffmpeg::packet_messages(keldo::test::ffmpeg::clip("h264.mp4"), 1);
    EXPECT_EQ(messages.size(), 1u);
    return fx::message_to_codec_parameters(*messages.at(0), "none");
}

TEST(Ffmpeg_decoder, fails_on_devices_that_this_machine_lacks_and_opens_again_in_software)
{
    const auto parameters = h264_parameters();
    ASSERT_NE(parameters, nullptr);
    // One decoder goes through every step below, which shows that a failed open() does not keep a
    // later one from working.
    fx::FFmpeg_decoder decoder;
    ASSERT_TRUE(decoder.initialize("dec"));
    EXPECT_FALSE(decoder.drain()); // never opened
    {
        Captured_log log;
        EXPECT_FALSE(decoder.open("vdpau", "", *parameters));
        EXPECT_TRUE(log.contains("FFmpeg: dec: Failed to create hardware decoder."))
            << keldo::test::ffmpeg::log_text(log);
    }
    {
        // Debian's NVIDIA decoder is found but cannot open without a GPU.
        ASSERT_NE(avcodec_find_decoder_by_name("h264_cuvid"), nullptr);
        Captured_log log;
        // This fails later than "vdpau" did. The codec is found and its context is made, and only
        // opening it goes wrong, so a different line is logged and drain() has a context that was
        // not opened.
        EXPECT_FALSE(decoder.open("cuda", "", *parameters));
        EXPECT_TRUE(log.mentions("FFmpeg: dec: Could not open codec.: "))
            << keldo::test::ffmpeg::log_text(log);
    }
    EXPECT_FALSE(decoder.drain()); // a failed open left a context behind
    // An unknown device name is no error: the decoder falls back to FFmpeg's software "h264". The
    // option text "threads:1" must reach the codec context.
    EXPECT_TRUE(decoder.open("no such device", "threads:1", *parameters));
    EXPECT_STREQ(decoder.codec_context()->codec->name, "h264");
    EXPECT_EQ(decoder.codec_context()->thread_count, 1);
    EXPECT_TRUE(decoder.drain());
}

TEST(Ffmpeg_decoder, opens_the_best_stream_of_an_input_and_decodes_its_packets)
{
    const auto input = keldo::test::ffmpeg::open_input(keldo::test::ffmpeg::clip("mjpeg.avi"));
    fx::FFmpeg_decoder decoder;
    ASSERT_TRUE(decoder.open_best_stream("grab", input));
    EXPECT_EQ(decoder.stream_index(), 0);
    fx::Packet_pointer packet(av_packet_alloc());
    ASSERT_GE(av_read_frame(input.get(), packet.get()), 0);
    // MJPEG pictures do not depend on each other, so a single packet is enough to get a frame at
    // once.
    const auto frame = decoder.decode(*packet);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 320);
    EXPECT_EQ(frame->format, AV_PIX_FMT_YUVJ420P);
    // Garbage gives no frame; the decoder goes on with the next packet.
    const std::string garbage(500, '\x55');
    // The packet only borrows the string's bytes. Its buf stays null, so av_packet_free() releases
    // the packet and not the data, and the string has to live until decoding is done.
    AVPacket* bad = av_packet_alloc();
    bad->data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(garbage.data()));
    bad->size = static_cast<int>(garbage.size());
    EXPECT_EQ(decoder.decode(*bad), nullptr);
    av_packet_free(&bad);
    // av_read_frame() overwrites the packet without releasing what it held, so the first packet's
    // data would leak without this call.
    av_packet_unref(packet.get());
    ASSERT_GE(av_read_frame(input.get(), packet.get()), 0);
    EXPECT_NE(decoder.decode(*packet), nullptr);
}

TEST(Ffmpeg_converter, scales_and_converts_video_keeping_the_pts)
{
    fx::FFmpeg_converter converter;
    converter.set_log_name("conv");
    const auto source = video_frame(AV_PIX_FMT_YUV420P, 1920, 1080);
    source->pts = 42;
    // The option text mixes ':' and '=' and contains a key the converter does not know. Width and
    // height are still read, and the unknown key does not make the set-up fail.
    ASSERT_TRUE(converter.setup(*source, "rgb24", "width:640 height=360 other:1"));
    EXPECT_EQ(converter.mode(), fx::FFmpeg_converter::pixel);
    const auto converted = converter.convert(*source);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->format, AV_PIX_FMT_RGB24);
    EXPECT_EQ(converted->width, 640);
    EXPECT_EQ(converted->height, 360);
    EXPECT_EQ(converted->linesize[0], 640 * 3); // no row padding
    EXPECT_EQ(converted->pts, 42);
}

TEST(Ffmpeg_converter, sets_up_again_for_a_frame_of_another_size_or_format)
{
    fx::FFmpeg_converter converter;
    converter.set_log_name("conv");
    const auto large = video_frame(AV_PIX_FMT_YUV420P, 1920, 1080);
    const auto small = video_frame(AV_PIX_FMT_NV12, 1280, 720);
    // Without size options the output follows the input, so a frame of another size changes the
    // output size too.
    ASSERT_TRUE(converter.setup(*large, "rgb24", ""));
    Captured_log log;
    const auto second = converter.convert(*small);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->width, 1280);
    EXPECT_EQ(second->height, 720);
    // The whole list is compared, so the rebuild has to be announced exactly once and with nothing
    // beside it. The log was opened after setup(), which keeps lines of the first set-up out.
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{
                  "FFmpeg: conv: Input changed to 1280x720 nv12, conversion is set up again."});
    // Going back to the first shape needs another rebuild; the old conversion is not expected to
    // be kept.
    const auto again = converter.convert(*large);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->width, 1920);
}

TEST(Ffmpeg_converter, converts_sample_formats_and_ignores_picture_options_for_audio)
{
    fx::FFmpeg_converter converter;
    const auto source = audio_frame(AV_SAMPLE_FMT_FLTP, 2, 1000, 1.0f);
    // The format name decides the mode: "flt" is a sample format, so the converter handles audio
    // and the width is ignored.
    ASSERT_TRUE(converter.setup(*source, "flt", "width:640"));
    EXPECT_EQ(converter.mode(), fx::FFmpeg_converter::sample);
    const auto converted = converter.convert(*source);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->format, AV_SAMPLE_FMT_FLT);
    EXPECT_EQ(converted->nb_samples, 1000);
    EXPECT_EQ(converted->sample_rate, 48000);
    EXPECT_EQ(converted->ch_layout.nb_channels, 2);
    EXPECT_EQ(converted->width, 0);
    // Both channels start at 1.0 and rise by one per sample. Interleaved, that gives 1, 1, 2, 2,
    // so index 2 is the second sample of the first channel.
    const auto* interleaved = reinterpret_cast<const float*>(converted->data[0]);
    EXPECT_EQ(interleaved[0], 1.0f);
    EXPECT_EQ(interleaved[1], 1.0f);
    EXPECT_EQ(interleaved[2], 2.0f);

    // A name of neither kind: set up, converting nothing.
    EXPECT_TRUE(converter.setup(*source, "nothing", ""));
    EXPECT_EQ(converter.mode(), fx::FFmpeg_converter::none);
    EXPECT_EQ(converter.convert(*source), nullptr);
}

TEST(Ffmpeg_audio_fifo, hands_out_frames_of_its_size_counted_by_their_pts)
{
    auto fifo = float_fifo(1024);
    // 2048 samples make two frames of 1024. The pts counts the samples handed out up to the end of
    // the frame, so the first frame has 1024 and not 0.
    const auto two = fifo->push_and_pull(*audio_frame(AV_SAMPLE_FMT_FLTP, 2, 2048, 0.0f));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0]->nb_samples, 1024);
    EXPECT_EQ(two[0]->pts, 1024);
    EXPECT_EQ(two[1]->pts, 2048);
    EXPECT_EQ(reinterpret_cast<const float*>(two[1]->extended_data[1])[0], 1024.0f);
    // 512 samples are half a frame, so they stay in the FIFO and nothing comes out.
    EXPECT_TRUE(fifo->push_and_pull(*audio_frame(AV_SAMPLE_FMT_FLTP, 2, 512, 2048.0f)).empty());
    // The second half completes the frame. It spans two pushes and holds 2048 to 3071, so its last
    // sample, index 1023, is 2048 + 1023 = 3071.
    const auto third = fifo->push_and_pull(*audio_frame(AV_SAMPLE_FMT_FLTP, 2, 512, 2560.0f));
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0]->pts, 3072);
    EXPECT_EQ(reinterpret_cast<const float*>(third[0]->extended_data[0])[1023], 3071.0f);
    EXPECT_EQ(fifo->size(), 0);
}

TEST(Ffmpeg_audio_fifo, passes_frames_through_without_a_size_and_refuses_other_layouts)
{
    for (const int size : {0, -5})
    {
        auto fifo = float_fifo(size);
        const auto out = fifo->push_and_pull(*audio_frame(AV_SAMPLE_FMT_FLTP, 2, 700));
        ASSERT_EQ(out.size(), 1u) << size;
        EXPECT_EQ(out[0]->nb_samples, 700);
        EXPECT_EQ(fifo->size(), 0);
    }
    auto fifo = float_fifo(1024);
    Captured_log log;
    // The first frame differs from the FIFO in its channel count, the second in its sample format.
    // Both are refused whole, so the size stays at zero.
    EXPECT_FALSE(fifo->push(*audio_frame(AV_SAMPLE_FMT_FLTP, 6, 2048)));
    EXPECT_FALSE(fifo->push(*audio_frame(AV_SAMPLE_FMT_S16, 2, 2048)));
    EXPECT_EQ(fifo->size(), 0);
    EXPECT_TRUE(log.contains("FFmpeg: fifo: Frame does not match the audio fifo's format."));
}

} // namespace
