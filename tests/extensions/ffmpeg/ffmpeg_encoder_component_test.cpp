// The Media Encoder on raw frames that the Media Decoder makes from ffmpeg's
// clips: the options its properties build (read back from x264's own record
// of its settings), time-base numbering, the drained stop, frames of another
// size in mid-run, the encoder list and encoders it cannot open.
#include "ffmpeg_fixture.h"

#include "keldo/ext/ffmpeg/ffmpeg_encoder.h"
#include "keldo/ext/ffmpeg/ffmpeg_headers.h"

#include "support/captured_log.h"
#include "support/ffmpeg_media.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace
{
using namespace keldo::test::ffmpeg;
using keldo::test::Captured_log;
using keldo::test::Temporary_folder;

// The raw frames of every packet of the clip that the decoder gives out;
// with a frame rate, they state it as the grabber's decoded frames do.
Messages raw_frames(const std::string& name, bool auto_conversion = false, double frame_rate = 0)
{
    Running_component decoder(decoder_type, {{"auto_conversion_id", auto_conversion}});
    for (const auto& message : packet_messages(clip(name)))
        decoder.receive(message);
    decoder.component->stop_component();
    Messages frames;
    for (const auto* sent : decoder.sent())
    {
        frames.push_back(std::make_shared<pbc::BaseType>(*sent));
        if (frame_rate > 0)
            frames.back()->mutable_data(0)->mutable_metadata()->set_framerate(frame_rate);
    }
    return frames;
}

// The payloads sent on "output", one after another (an H.264 elementary
// stream for libx264 without global header).
std::string payloads(const Running_component& encoder)
{
    std::string bytes;
    for (const auto* sent : encoder.sent())
        bytes += sent->data(0).buffer();
    return bytes;
}

std::filesystem::path write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// ffprobe's frame count and size of the file's first video stream, "count,WxH".
std::string probed(const std::filesystem::path& path)
{
    auto text = command_bytes("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=nb_read_frames,width,height -of csv=p=0 '" +
                              path.string() + "'");
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

TEST(Media_encoder, builds_options_whose_rate_and_quality_override_the_users)
{
    const auto frames = raw_frames("h264.mp4");
    ASSERT_GE(frames.size(), 4u);
    const struct
    {
        std::string options, bitrate, quality;
        std::vector<std::string> settings; // in x264's record of its settings
    } cases[] = {
        {"b=8M", "", "", {"rc=abr", "bitrate=8000"}},
        {"b=8M", "4", "", {"bitrate=4000", "vbv_maxrate=4000", "vbv_bufsize=4000"}},
        {"b=8M", "4", "23", {"rc=crf", "crf=23.0", "vbv_maxrate=4000"}},
        {"", "", "", {"keyint=7"}}, // GOP length
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.options + " / " + c.bitrate + " / " + c.quality);
        Running_component encoder(encoder_type, {{"encoder_id", std::string("libx264")},
                                                 {"options_id", c.options},
                                                 {"bitrate_id", c.bitrate},
                                                 {"quality_id", c.quality},
                                                 {"gop_length_id", std::string("7")}});
        ASSERT_TRUE(encoder.started);
        for (const auto& frame : frames)
            encoder.receive(frame);
        encoder.component->stop_component();
        const std::string bytes = payloads(encoder);
        for (const auto& setting : c.settings)
            EXPECT_NE(bytes.find(" " + setting + " "), std::string::npos) << setting;
    }
}

TEST(Media_encoder, stop_drains_every_delayed_frame_onto_the_output)
{
    const auto frames = raw_frames("paced.mp4");
    ASSERT_GE(frames.size(), 60u);
    Temporary_folder folder;
    Running_component encoder(encoder_type, {{"encoder_id", std::string("libx264")}});
    ASSERT_TRUE(encoder.started);
    for (const auto& frame : frames)
        encoder.receive(frame);
    const auto before_stop = encoder.sent().size();
    EXPECT_LT(before_stop, frames.size()) << "libx264 holds frames back";
    encoder.component->stop_component();
    EXPECT_EQ(encoder.sent().size(), frames.size());
    EXPECT_EQ(probed(write_file(folder.path() / "drained.h264", payloads(encoder))),
              "160,120," + std::to_string(frames.size()));

    // The next frame after a new start opens the encoder anew.
    ASSERT_TRUE(encoder.component->start_component());
    for (const auto& frame : frames)
        encoder.receive(frame);
    encoder.component->stop_component();
    EXPECT_EQ(encoder.sent().size(), 2 * frames.size());
}

TEST(Media_encoder, converts_frames_of_another_size_to_the_opened_one)
{
    auto frames = raw_frames("paced.mp4");      // 160x120
    const auto larger = raw_frames("h264.mp4"); // 320x240
    ASSERT_FALSE(larger.empty());
    frames.resize(10);
    frames.insert(frames.begin() + 5, larger.begin(), larger.end());
    Temporary_folder folder;
    Running_component encoder(encoder_type, {{"encoder_id", std::string("libx264")}});
    for (const auto& frame : frames)
        EXPECT_TRUE(encoder.receive(frame));
    encoder.component->stop_component();
    EXPECT_EQ(probed(write_file(folder.path() / "mixed.h264", payloads(encoder))),
              "160,120," + std::to_string(frames.size()));
}

TEST(Media_encoder, numbers_video_packets_in_a_frame_time_base)
{
    const auto frames = raw_frames("paced.mp4");
    Running_component encoder(encoder_type, {{"encoder_id", std::string("libx264")},
                                             {"options_id", std::string("bf:0")},
                                             {"timebase_id", std::string("1/30")}});
    for (const auto& frame : frames)
        encoder.receive(frame);
    encoder.component->stop_component();
    const auto sent = encoder.sent();
    ASSERT_EQ(sent.size(), frames.size());
    std::vector<std::uint64_t> pts, expected;
    for (std::size_t i = 0; i < sent.size(); ++i)
    {
        const auto& item = sent[i]->data(0);
        EXPECT_EQ(item.metadata().timebase().numerator(), 1u);
        EXPECT_EQ(item.metadata().timebase().denominator(), 30u);
        const auto found = stamps(item.coordinates(), Time::Pts);
        pts.push_back(found.empty() ? 0 : found.back());
        expected.push_back(i);
    }
    EXPECT_EQ(pts, expected);
}

TEST(Media_encoder, lists_software_encoders_without_platform_ones)
{
    const auto& names = keldo::ext::ffmpeg::encoder_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "libx264"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "mjpeg"), names.end());
    for (const auto& name : names)
        for (const char* word : {"qsv", "amf", "mf", "v4l2m2m", "omx"})
            EXPECT_EQ(name.find(word), std::string::npos) << name;
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// Every encoder that the property offers opens on frames of the shapes it
// takes and gives packets; those of devices that this machine lacks are
// tried below. Experimental encoders open with FFmpeg's strict option.
TEST(Media_encoder, every_offered_encoder_opens_on_a_test_frame)
{
    // yuv420p and rgb24 at 25 frames a second in the sizes that some
    // encoders require; sound in the rates that some require.
    const std::vector<Messages> pictures = {
        raw_frames("h264.mp4", false, 25), raw_frames("h264.mp4", true, 25), raw_frames("cif.mp4", false, 25),
        raw_frames("pal.mp4", false, 25), raw_frames("tiny48.mp4", false, 25)};
    const std::vector<Messages> sounds = {raw_frames("stereo.aac"), raw_frames("stereo44k.wav"),
                                          raw_frames("mono8k.wav"), raw_frames("mono22k.wav")};
    // Encoders that open only with options of their own.
    const std::map<std::string, std::string> needed_options = {{"dnxhd", "profile:dnxhr_lb"},
                                                               {"g723_1", "b:6300"}};
    for (const auto& frames : pictures)
        ASSERT_FALSE(frames.empty());
    for (const auto& frames : sounds)
        ASSERT_FALSE(frames.empty());
    std::vector<std::string> failed;
    int tried = 0;
    for (const auto& name : keldo::ext::ffmpeg::encoder_names())
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
        ASSERT_TRUE(codec) << name;
        if (avcodec_get_hw_config(codec, 0))
            continue;
        ++tried;
        std::string options = (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) ? "strict:-2" : "";
        if (const auto needed = needed_options.find(name); needed != needed_options.end())
            options += " " + needed->second;
        bool opened = false;
        std::string why;
        for (const auto& frames : codec->type == AVMEDIA_TYPE_VIDEO ? pictures : sounds)
        {
            Captured_log log(keldo::log::Severity::Error);
            Running_component encoder(encoder_type, {{"encoder_id", name}, {"options_id", options}});
            if (encoder.started && encoder.receive(frames[0]))
            {
                for (std::size_t i = 1; i < frames.size(); ++i)
                    encoder.receive(frames[i]);
                encoder.component->stop_component();
                opened = !encoder.sent().empty();
            }
            if (opened)
                break;
            const auto messages = log.messages();
            why = messages.empty() ? std::string("no packet") : messages.front();
        }
        if (!opened)
            failed.push_back(name + " (" + why + ")");
    }
    EXPECT_GT(tried, 20);
    EXPECT_TRUE(failed.empty()) << failed.size() << " never opened: " << testing::PrintToString(failed);
}

TEST(Media_encoder, fails_for_encoders_that_ffmpeg_lacks_or_that_need_devices_this_machine_lacks)
{
    {
        // The property takes only the listed names; the encoder itself says
        // which name it lacks.
        EXPECT_THROW(Running_component(encoder_type, {{"encoder_id", std::string("no_such_encoder")}}),
                     std::exception);
        Captured_log log;
        keldo::ext::ffmpeg::FFmpeg_encoder encoder;
        ASSERT_TRUE(encoder.initialize("enc"));
        EXPECT_FALSE(encoder.select("no_such_encoder"));
        EXPECT_TRUE(log.contains("FFmpeg: enc: Encoder not found: no_such_encoder"));
    }
    {
        const auto frames = raw_frames("h264.mp4");
        Captured_log log;
        Running_component encoder(encoder_type, {{"encoder_id", std::string("h264_vaapi")}});
        ASSERT_TRUE(encoder.started);
        EXPECT_FALSE(encoder.receive(frames[0]));
        EXPECT_TRUE(log.contains("FFmpeg: under_test: Failed to create hardware encoder.")) << log_text(log);
        EXPECT_TRUE(encoder.sent().empty());
    }
}

// An encoder that cannot open is tried again with every frame: its failure
// is told once with FFmpeg's reasons, then counted, with a closing total.
TEST(Media_encoder, tells_an_encoder_that_cannot_open_once_and_counts_the_frames_it_refused)
{
    const auto frames = raw_frames("h264.mp4");
    Captured_log log;
    {
        Running_component encoder(encoder_type, {{"encoder_id", std::string("h264_vaapi")}});
        ASSERT_TRUE(encoder.started);
        for (int i = 0; i < 30; ++i)
            EXPECT_FALSE(encoder.receive(frames[std::size_t(i) % frames.size()]));
        EXPECT_TRUE(encoder.sent().empty());
    }
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "FFmpeg: under_test: Failed to create hardware encoder."),
              1)
        << log_text(log);
    EXPECT_TRUE(
        log.contains("Media Encoder 'under_test': The encoder could not be opened for 30 message(s) in all."))
        << log_text(log);
    EXPECT_LT(messages.size(), 10u) << log_text(log);
}

} // namespace
