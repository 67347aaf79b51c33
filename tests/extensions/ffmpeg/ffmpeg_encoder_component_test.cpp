// The Media Encoder on raw frames that the Media Decoder makes from ffmpeg's
// clips: the options its properties build (read back from x264's own record
// of its settings), time-base numbering, the drained stop, frames of another
// size in mid-run, the encoder list and encoders it cannot open.
#include "ffmpeg_fixture.h"

#include "keldo/ext/ffmpeg/encoder_options.h"
#include "keldo/ext/ffmpeg/ffmpeg_encoder.h"
#include "keldo/ext/ffmpeg/ffmpeg_headers.h"

extern "C"
{
#include <libavutil/opt.h>
}

#include "support/captured_log.h"
#include "support/data/ffmpeg_media.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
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

// Options that would make an encoder write files (two-pass statistics by
// either name of the option, the two-pass flags by name or number) are
// refused at initialize with one Error, and the planted files keep their
// bytes; flags that write nothing still pass.
TEST(Media_encoder, refuses_options_that_would_write_files_at_initialize)
{
    const auto frames = raw_frames("h264.mp4");
    ASSERT_GE(frames.size(), 4u);
    Temporary_folder folder;
    const std::string stats = (folder.path() / "stats.log").string();
    const struct
    {
        std::string encoder, options, refused;
        std::vector<std::string> planted;
    } cases[] = {
        {"libx264", "flags:+pass1 stats:" + stats, "flags:+pass1", {stats, stats + ".mbtree"}},
        {"libx264", "stats:" + stats + " flags:+pass1", "Option 'stats'", {stats, stats + ".mbtree"}},
        {"libx264", "passlogfile:" + stats, "Option 'passlogfile'", {stats}},
        {"libx264", "stats:" + stats, "Option 'stats'", {stats}},
        {"libx264rgb", "flags:pass1 stats:" + stats, "flags:pass1", {stats, stats + ".mbtree"}},
        // (with a statistics file of the test's own, so that x264 would not write its default one)
        {"libx264", "flags:global_header+pass2 stats:" + stats, "flags:global_header+pass2", {}},
        {"libx264",
         "flags:512 stats:" + stats,
         "flags:512",
         {stats, stats + ".mbtree"}}, // the value of pass1
        {"libx264", "x264opts:psnr", "Option 'x264opts'", {}},
        {"libx264", "x264-params:psnr", "Option 'x264-params'", {}},
        {"libx265", "x265-params:psnr", "Option 'x265-params'", {}},
        {"libxvid", "flags:+pass1", "flags:+pass1", {}},
        {"mpeg4", "flags:+pass1", "flags:+pass1", {}},
        {"libvpx", "flags:+pass2", "flags:+pass2", {}},
        {"libtheora", "flags:+pass1", "flags:+pass1", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.encoder + " " + c.options);
        for (const auto& planted : c.planted)
            write_file(planted, "keep these bytes");
        {
            Captured_log log(keldo::log::Severity::Error);
            Running_component encoder(encoder_type, {{"encoder_id", c.encoder}, {"options_id", c.options}});
            EXPECT_FALSE(encoder.initialized);
            std::vector<std::string> refusals;
            for (const auto& message : log.messages())
                if (message.find("is refused") != std::string::npos)
                    refusals.push_back(message);
            EXPECT_EQ(refusals.size(), 1u) << log_text(log);
            if (!refusals.empty())
            {
                EXPECT_NE(refusals[0].find(c.refused), std::string::npos) << refusals[0];
                EXPECT_NE(refusals[0].find("Media Encoder 'under_test'"), std::string::npos) << refusals[0];
            }
            if (encoder.started)
            {
                for (const auto& frame : frames)
                    encoder.receive(frame);
                encoder.component->stop_component();
            }
        }
        for (const auto& planted : c.planted)
        {
            EXPECT_EQ(keldo::test::file_text(planted), "keep these bytes") << planted;
            std::filesystem::remove(planted);
        }
        EXPECT_FALSE(std::filesystem::exists(stats + ".temp"));
    }
    for (const std::string options : {"flags:+global_header", "flags:-pass1",
                                      "preset:ultrafast tune:zerolatency", "profile:baseline threads:1"})
    {
        Running_component encoder(encoder_type,
                                  {{"encoder_id", std::string("libx264")}, {"options_id", options}});
        EXPECT_TRUE(encoder.started) << options;
    }
}

// Whether the option's name or help names a file, a path, statistics, a
// library, a plug-in or a parameter list that the encoder's library reads.
bool names_a_file_or_library(const AVOption& option)
{
    // Parameter lists go by their names ("x264-params"); a help text may speak of "encoding params".
    if (std::strstr(option.name, "params"))
        return true;
    std::string text = std::string(option.name) + " " + (option.help ? option.help : "");
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"profile"})
        for (auto at = text.find(word); at != std::string::npos; at = text.find(word))
            text.erase(at, std::strlen(word));
    for (const char* word : {"file", "path", "stats", "lib", "plugin", "options", "url", "dll", ".so"})
        if (text.find(word) != std::string::npos)
            return true;
    return false;
}

// No text option of an offered encoder that names a file or a library passes.
TEST(Media_encoder, refuses_every_text_option_of_an_offered_encoder_that_names_a_file_or_library)
{
    std::vector<std::string> passed;
    int seen = 0;
    for (const auto& name : keldo::ext::ffmpeg::encoder_names())
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
        ASSERT_TRUE(codec) << name;
        for (const AVClass* option_class : {avcodec_get_class(), codec->priv_class})
        {
            if (!option_class)
                continue;
            for (const AVOption* option = nullptr; (option = av_opt_next(&option_class, option));)
            {
                if (option->type != AV_OPT_TYPE_STRING && option->type != AV_OPT_TYPE_DICT &&
                    option->type != AV_OPT_TYPE_BINARY)
                    continue;
                ++seen;
                if (names_a_file_or_library(*option) &&
                    !keldo::ext::ffmpeg::refuse_encoder_options(*codec, std::string(option->name) + ":x"))
                    passed.push_back(name + " " + option->name);
            }
        }
    }
    EXPECT_GT(seen, 20);
    EXPECT_TRUE(passed.empty()) << testing::PrintToString(passed);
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
