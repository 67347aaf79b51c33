// The player bundle of a video item: the options of "Video playback
// [advanced]" with their help and their parse errors, the offered formats,
// the names behind them, the format options of the first frame and the
// frame rate with its factor.
#include "keldo/ext/qt/media/supported_video_format.h"
#include "keldo/ext/qt/media/video_playback_options.h"
#include "keldo/ext/qt/media/video_player.h"
#include "keldo/ext/qtav/av_player.h"
#include "keldo/ext/qtav/quick_fbo_renderer.h"
#include "keldo/pb/container/media_name_tables.h"
#include "keldo/util/key_value.h"
#include "keldo/util/program_options.h"

#include "support/captured_log.h"
#include "support/component/video_stream_frames.h"

#include <gtest/gtest.h>

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/variables_map.hpp>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace bpo = boost::program_options;
namespace media = keldo::ext::qt::media;
namespace qtav = keldo::ext::qtav;
namespace video = keldo::test::video;
namespace pbc = keldo::pb::container;
using Codec = video::pbd::MediaCodecProperties;
using Pixel = video::pbd::VideoCodecProperties;

// The process-wide options as the command line gives them, for one test.
class Parsed_options
{
  public:
    // The command line skips its first entry, so "program" stands in front of the given arguments.
    // The parsed values go into the one map that the whole process shares, so two objects of this
    // class must not be alive at once: the second would clear the first one's values. When a token
    // is refused, the exception leaves the constructor and the destructor does not run.
    explicit Parsed_options(std::vector<std::string> arguments)
    {
        auto& variables = keldo::util::process_wide_variables_map();
        // boost's store keeps a value that an earlier store has put in for the same option.
        // Without the clear, a value left from before would win over the one given here.
        variables.clear();
        arguments.insert(arguments.begin(), "program");
        // The pointers lead into the strings of the by-value parameter, which lives until the
        // constructor ends. They are collected after the insert, because an insert can move the
        // strings and leave earlier pointers dangling.
        std::vector<const char*> argv;
        for (const auto& a : arguments)
            argv.push_back(a.c_str());
        bpo::store(bpo::parse_command_line(static_cast<int>(argv.size()), argv.data(),
                                           media::video_playback_option_group()),
                   variables);
        bpo::notify(variables);
    }
    // Puts the shared map back to empty, so what runs afterwards sees the defaults again. Options
    // must therefore be read while the object is in scope.
    ~Parsed_options() { keldo::util::process_wide_variables_map().clear(); }
};

// The help with its line breaks and indents as single blanks.
std::string single_spaced(const std::string& text)
{
    std::string out;
    // A run of whitespace gives one blank: "a", line break, four blanks, "b" becomes "a b".
    // Leading whitespace gives one blank too, since an empty result takes the first one. The cast
    // is needed because isspace is undefined for negative char values.
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
        else if (out.empty() || out.back() != ' ')
            out += ' ';
    return out;
}

// boost breaks long help texts at its line width and indents the rest, so a description can be
// spread over two lines. The search therefore runs on the single-spaced text, where such a break
// no longer matters.
TEST(Video_playback_options, help_shows_each_option_with_its_default)
{
    std::ostringstream help;
    help << media::video_playback_option_group();
    const std::string text = single_spaced(help.str());
    for (const char* line :
         {"Video playback [advanced]:", "--video-decoder-priority arg (=CUDA:D3D11:DXVA:FFmpeg)",
          "--video-decoder-options arg (=analyzeduration:2M probesize:10M fflags:nobuffer "
          "tune:zerolatency,fastdecode)",
          "--video-buffer-packet-size arg (=-1)", "--video-framerate-factor arg (=1)",
          "--video-format arg (=none)",
          "Colon separated names of decoders to try in order when playing video.",
          "Colon separated key and value pairs for additional decoder options.",
          "Framerate factor. Should be at least 1.000000.", "Force pixel format to shader."})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The same through the process-wide description, once however often declared.
    EXPECT_TRUE(media::declare_video_playback_options());
    // The second call must report success like the first and must not add the group again, which
    // the search for a second heading below checks.
    EXPECT_TRUE(media::declare_video_playback_options());
    std::ostringstream all;
    all << keldo::util::process_wide_option_description();
    const std::string everything = all.str();
    const auto first = everything.find("Video playback [advanced]:");
    EXPECT_NE(first, std::string::npos);
    // Searching from one past the first hit finds a repeated heading. If there was no first hit,
    // npos + 1 wraps to 0 and the whole text is searched again, so the missing heading is reported
    // by the check above and not here.
    EXPECT_EQ(everything.find("Video playback [advanced]:", first + 1), std::string::npos);
}

TEST(Video_playback_options, defaults_hold_until_parsed_and_pairs_parse_per_token)
{
    // The map must be empty for this part: the values read next then come from the defaults and
    // not from a parse.
    keldo::util::process_wide_variables_map().clear();
    const media::Video_playback_options defaults = media::video_playback_options();
    EXPECT_EQ(defaults.decoder_priority, "CUDA:D3D11:DXVA:FFmpeg");
    EXPECT_EQ(media::decoder_options_text(defaults.decoder_options),
              "analyzeduration:2M probesize:10M fflags:nobuffer tune:zerolatency,fastdecode");
    EXPECT_EQ(defaults.buffer_packet_size, -1);
    EXPECT_EQ(defaults.framerate_factor, 1.0);
    EXPECT_EQ(defaults.video_format, "none");

    // One option takes two tokens here, each a pair of its own. Given pairs replace the whole
    // default list instead of adding to it: probesize changes from 10M to 1M, and analyzeduration,
    // fflags and tune are gone from the text read back.
    const Parsed_options parsed({"--video-decoder-options", "threads:4", "probesize:1M", "--video-format",
                                 "rgb24", "--video-buffer-packet-size", "20"});
    const media::Video_playback_options read = media::video_playback_options();
    EXPECT_EQ(media::decoder_options_text(read.decoder_options), "threads:4 probesize:1M");
    EXPECT_EQ(read.video_format, "rgb24");
    EXPECT_EQ(read.buffer_packet_size, 20);
}

// A token needs exactly one colon with a key before it and a value after it. "probesize" has none
// and "a:b:c" has two, and the message must quote the token as it was given.
TEST(Video_playback_options, tokens_that_are_not_one_key_and_one_value_are_refused)
{
    for (const char* token : {"probesize", "a:b:c"})
    {
        try
        {
            const Parsed_options parsed({"--video-decoder-options", token});
            // Reached only if the constructor did not throw. Without this line an accepted token
            // would let the test pass without a check.
            ADD_FAILURE() << token << " was accepted";
        }
        catch (const keldo::Invalid_key_value_string& e)
        {
            EXPECT_EQ(std::string(e.what()),
                      std::string("keldo: Invalid key value string: '") + token + "'.");
        }
    }
    // The packet size is a number, and its conversion fails inside boost. The exception is
    // therefore one of boost's, caught by its base class, and not the key-value exception of the
    // loop above.
    EXPECT_THROW(Parsed_options({"--video-buffer-packet-size", "many"}), bpo::error);
}

// The order is part of what is checked, because the whole list of names is compared: the raw pixel
// formats first, in the order in which they are offered, then the codecs.
TEST(Supported_video_formats, none_offers_twenty_six_raw_formats_then_five_codecs)
{
    const auto formats = media::supported_video_formats("none");
    ASSERT_EQ(formats->size(), 31u);
    std::vector<std::string> names;
    // Raw entries are labelled with codec and pixel format, as in "rawvideo/rgb24", and codec
    // entries with the codec alone, as in "h264". One comparison of strings then covers both
    // kinds.
    for (const auto& f : *formats)
        names.push_back(f.has_pixel_format ? f.codec_name + "/" + f.pixel_format_name : f.codec_name);
    std::vector<std::string> expected;
    for (const auto& pixel : media::offered_raw_pixel_formats())
        expected.push_back("rawvideo/" + pixel);
    for (const char* codec : {"mjpeg", "h264", "hevc", "mpeg4", "mpeg2video"})
        expected.push_back(codec);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(media::offered_raw_pixel_formats().front(), "rgb24");
    EXPECT_EQ(media::offered_raw_pixel_formats().back(), "bayer_grbg8");

    // Schema numbers, found by name.
    for (const auto& f : *formats)
    {
        // The numbers are compared with the name tables, so an entry whose name and number have
        // drifted apart fails here even if both are valid by themselves. The pixel format is
        // compared only where the entry says it has one.
        EXPECT_EQ(f.media_type, video::pbd::Codec::VIDEO) << f.codec_name;
        EXPECT_EQ(f.codec_id, pbc::media_codec_names().value(f.codec_name)) << f.codec_name;
        if (f.has_pixel_format)
        {
            EXPECT_EQ(f.pixel_format, pbc::pixel_format_names().value(f.pixel_format_name))
                << f.pixel_format_name;
        }
    }
    // Spot checks by index that do not go through the name tables. The 26 raw entries take 0 to 25
    // and the codecs 26 to 30, so index 27 is the second codec, h264.
    EXPECT_EQ((*formats)[0].pixel_format, Pixel::PIX_FMT_RGB24);
    EXPECT_EQ((*formats)[10].pixel_format, Pixel::PIX_FMT_GRAY8);
    EXPECT_EQ((*formats)[27].codec_id, Codec::CODEC_ID_H264);
    // A name FFmpeg does not know counts as none.
    EXPECT_EQ(media::supported_video_formats("no_such_format")->size(), 31u);
}

TEST(Supported_video_formats, a_forced_format_offers_raw_video_of_it_only)
{
    struct Case
    {
        // The text as a user gives it. It can differ from the name FFmpeg reports for the same
        // format, which the next field holds.
        const char* option;
        const char* name;
        Pixel::PixelFormatType pixel;
    };
    // "gray8" is FFmpeg's "gray" and the schema's GRAY8: the names meet through FFmpeg's lookup.
    for (const Case& c :
         {Case{"rgb24", "rgb24", Pixel::PIX_FMT_RGB24}, Case{"gray8", "gray", Pixel::PIX_FMT_GRAY8},
          Case{"nv12", "nv12", Pixel::PIX_FMT_NV12}})
    {
        const auto formats = media::supported_video_formats(c.option);
        // An assertion that stops the test, because front() on an empty list would be undefined.
        ASSERT_EQ(formats->size(), 1u) << c.option;
        const auto& f = formats->front();
        EXPECT_EQ(f.codec_name, "rawvideo");
        EXPECT_EQ(f.codec_id, Codec::CODEC_ID_RAWVIDEO);
        EXPECT_TRUE(f.has_pixel_format);
        EXPECT_EQ(f.pixel_format_name, c.name) << c.option;
        EXPECT_EQ(f.pixel_format, c.pixel) << c.option;
    }
}

TEST(Supported_video_formats, names_without_an_equivalent_are_out_of_range)
{
    // Runs the callable and gives the text of the out_of_range it throws, or "no error" if it
    // returns, so a missing exception shows up as a plain text difference. An exception of another
    // type passes through and fails the test.
    const auto message_of = [](auto make)
    {
        try
        {
            make();
        }
        catch (const std::out_of_range& e)
        {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // Media type names are case-sensitive: "Video" is refused here, while "video" is found further
    // down.
    EXPECT_EQ(message_of([] { media::Media_type_name("Video"); }), "Media_type: no ffmpeg equivalent found");
    EXPECT_EQ(message_of([] { media::Codec_name("no_such_codec"); }), "Codec: no ffmpeg equivalent found");
    EXPECT_EQ(message_of([] { media::Pixel_format_name("no_such_format"); }), "invalid map<K, T> key");
    // FFmpeg's number for the video media type is 0, so a found type cannot be told from an unset
    // one by testing for zero.
    EXPECT_EQ(media::Media_type_name("video").ffmpeg, 0);
    EXPECT_EQ(media::Codec_name("h264").ffmpeg, AV_CODEC_ID_H264);
    EXPECT_EQ(media::Codec_name("h264").container, Codec::CODEC_ID_H264);

    // Hardware surfaces by FFmpeg's flag, whatever their numbers are in this FFmpeg.
    for (const AVPixelFormat hardware :
         {AV_PIX_FMT_CUDA, AV_PIX_FMT_VAAPI, AV_PIX_FMT_D3D11, AV_PIX_FMT_VDPAU})
    {
        const auto entry = media::pixel_format_name_of(hardware);
        // A hardware format has no number in the schema. The entry then holds -1 for the container
        // side but still carries FFmpeg's name, so the lookup succeeds instead of throwing as the
        // name lookups above do.
        EXPECT_EQ(entry.container, -1) << entry.name;
        EXPECT_EQ(entry.name, av_get_pix_fmt_name(hardware));
    }
    EXPECT_EQ(media::pixel_format_name_of(AV_PIX_FMT_GRAY8).container, Pixel::PIX_FMT_GRAY8);
    // av_get_pix_fmt_name gives a null pointer for AV_PIX_FMT_NONE, so the name "none" cannot be
    // taken from it.
    EXPECT_EQ(media::pixel_format_name_of(AV_PIX_FMT_NONE).name, "none");
    EXPECT_EQ(media::pixel_format_name_of(AV_PIX_FMT_NONE).container, Pixel::PIX_FMT_NONE);
}

TEST(Video_player, is_configured_from_the_options)
{
    // Parsed before the player is made, since its constructor sets up the renderer and the inner
    // player from these values. Nothing but the constructor has run when the checks below read
    // them.
    const Parsed_options parsed({"--video-format", "rgb24", "--video-buffer-packet-size", "7"});
    // Declared before the player, so that it is destroyed after it. The player works on this
    // renderer, and the inner player has it as its parent.
    qtav::QuickFBORenderer renderer;
    media::Video_player player(renderer);
    ASSERT_EQ(player.formats()->size(), 1u);
    EXPECT_EQ(renderer.preferredPixelFormat(), qtav::VideoFormat::pixelFormatFromFFmpeg(AV_PIX_FMT_RGB24));
    EXPECT_TRUE(renderer.isPreferredPixelFormatForced());
    EXPECT_EQ(renderer.outAspectRatio(), 1.0);
    EXPECT_EQ(renderer.fillMode(), qtav::QuickFBORenderer::Stretch);
    EXPECT_EQ(player.player().parent(), &renderer);
    EXPECT_EQ(player.player().input(), &player.media_io());
    EXPECT_EQ(player.player().bufferValue(), 7);
    // The priority text "CUDA:D3D11:DXVA:FFmpeg" is split at its colons and keeps its order. The
    // extra parentheses keep the macro from taking the commas in the braces as separators of its
    // own arguments.
    EXPECT_EQ(player.player().videoDecoderPriority(), (QStringList{"CUDA", "D3D11", "DXVA", "FFmpeg"}));
    ASSERT_EQ(player.player().videoOutputs().size(), 1u);
    player.close();
    // Closing detaches the renderer from the inner player. The push after it must return false
    // although the message is well formed: 2 x 2 pixels of three bytes make the 12 bytes.
    EXPECT_TRUE(player.player().videoOutputs().empty());
    EXPECT_FALSE(player.push(
        video::video_message({Codec::CODEC_ID_RAWVIDEO, Pixel::PIX_FMT_RGB24, 2, 2}, std::string(12, 'x')),
        0));
}

TEST(Video_player, the_first_frame_gives_the_format_options_once)
{
    keldo::util::process_wide_variables_map().clear();
    qtav::QuickFBORenderer renderer;
    media::Video_player player(renderer);
    EXPECT_FALSE(renderer.isPreferredPixelFormatForced());
    EXPECT_EQ(player.formats()->size(), 31u);
    // The payload "x" is no H.264 picture, yet the push succeeds: the options come from what the
    // message states about the frame, and nothing is decoded because play is not called.
    EXPECT_TRUE(player.push(
        video::video_message({Codec::CODEC_ID_H264, Pixel::PIX_FMT_YUV420P, 1920, 1080}, "x"), 0));
    // Three entries come from the frame (size, codec, pixel format) and four from the default
    // decoder options. FFmpeg's option names are the keys.
    const QVariantHash expected = {
        {"video_size", "1920x1080"},       {"format_whitelist", "h264"}, {"pixel_format", "yuv420p"},
        {"analyzeduration", "2M"},         {"probesize", "10M"},         {"fflags", "nobuffer"},
        {"tune", "zerolatency,fastdecode"}};
    EXPECT_EQ(player.player().optionsForFormat(), expected);
    // This frame differs in codec, pixel format and size, and the options must still be those of
    // the first frame.
    player.push(video::video_message({Codec::CODEC_ID_MJPEG, Pixel::PIX_FMT_YUVJ420P, 640, 480}, "y"), 0);
    EXPECT_EQ(player.player().optionsForFormat(), expected);
    player.close();
}

TEST(Video_player, format_options_name_only_what_the_frame_says)
{
    const auto options_of = [](const video::Frame_format& format)
    { return media::format_options(video::video_message(format, "x"), 0); };
    // The schema's GRAY8 reaches FFmpeg under FFmpeg's name.
    EXPECT_EQ(options_of({Codec::CODEC_ID_RAWVIDEO, Pixel::PIX_FMT_GRAY8, 640, 480}),
              (QVariantHash{
                  {"video_size", "640x480"}, {"format_whitelist", "rawvideo"}, {"pixel_format", "gray"}}));
    // With a size of 0 x 0 and no pixel format given, both entries are left out, instead of
    // passing "0x0" or an empty name to FFmpeg.
    EXPECT_EQ(options_of({Codec::CODEC_ID_HEVC, {}, 0, 0}), (QVariantHash{{"format_whitelist", "hevc"}}));
    // A decoder option replaces what the frame gave.
    const Parsed_options parsed(
        {"--video-decoder-options", "format_whitelist:mjpeg", "--video-decoder-options"});
    // The frame alone would give hevc. The option also appears a second time without a token,
    // which parses and adds nothing, and the defaults are gone because a pair was given.
    EXPECT_EQ(media::decoder_options(options_of({Codec::CODEC_ID_HEVC, {}, 0, 0})),
              (QVariantHash{{"format_whitelist", "mjpeg"}}));
}

TEST(Video_player, the_frame_rate_times_the_factor_and_the_queue_emptied_at_the_next_push)
{
    struct Case
    {
        const char* factor;
        // The rate expected for a stream of 30 frames per second. A factor below 1 counts as 1, so
        // 0.5 gives 30 and not 15, while 2.0 gives 60.
        double rate;
    };
    for (const Case& c : {Case{"0.5", 30.0}, Case{"1", 30.0}, Case{"2.0", 60.0}})
    {
        const Parsed_options parsed({"--video-framerate-factor", c.factor});
        keldo::test::Captured_log log(keldo::log::Severity::Debug);
        qtav::QuickFBORenderer renderer;
        media::Video_player player(renderer);
        const video::Frame_format raw{Codec::CODEC_ID_RAWVIDEO, Pixel::PIX_FMT_GRAY8, 2, 2};
        // Play is not called in this test, so nothing takes packets out and the queue counts below
        // are exact.
        player.push(video::video_message(raw, "aaaa"), 0);
        player.push(video::video_message(raw, "bbbb"), 0);
        player.set_frame_rate(30.0);
        EXPECT_EQ(player.player().forcedFrameRate(), c.rate) << c.factor;
        // The log line names the rate that was set, before the factor: with 2.0 it still says 30
        // although the player is forced to 60.
        EXPECT_TRUE(log.contains("Setting video player framerate to 30.000000.")) << c.factor;
        // Setting the rate leaves the two waiting packets alone. The next push empties the queue
        // and then adds its own packet, so the count goes from 2 to 1 and not to 3.
        EXPECT_EQ(player.media_io().queued_packets(), 2u);
        player.push(video::video_message(raw, "cccc"), 0);
        EXPECT_EQ(player.media_io().queued_packets(), 1u) << c.factor;
        player.close();
    }
}

} // namespace
