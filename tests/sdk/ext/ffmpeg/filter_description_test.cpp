// The Media Filter's descriptions: reading the specs, the presets, the
// completion from the stream, and the guard over the result.
#include "keldo/ext/ffmpeg/filter_description.h"

#include "support/data/ffmpeg_media.h"

#include <gtest/gtest.h>

namespace keldo::ext::ffmpeg
{
// For the comparisons of the tests below.
bool operator==(const Filter_spec& a, const Filter_spec& b)
{
    return a.name == b.name && a.args == b.args;
}

// Both operators stand in the namespace of Filter_spec so that argument-dependent lookup finds
// them from inside std::vector's comparison and GoogleTest's printer. A failure then shows specs
// as name;args, the form used in descriptions.
std::ostream& operator<<(std::ostream& out, const Filter_spec& spec)
{
    return out << spec.name << ';' << spec.args;
}
} // namespace keldo::ext::ffmpeg

namespace
{
namespace fx = keldo::ext::ffmpeg;
namespace pbc = keldo::pb::container::v1;
using namespace keldo::test::ffmpeg;

using Specs = std::vector<fx::Filter_spec>;

// One raw RGB24 picture of zeros, with three bytes per pixel. Without a rate the metadata has no
// frame rate, and the completed source then has no frame_rate argument.
pbc::BaseType video(std::uint32_t width, std::uint32_t height, std::optional<double> rate = std::nullopt)
{
    pbc::BaseType message;
    auto& item = *message.add_data();
    item.set_buffer(std::string(width * height * 3, '\0'));
    auto& codec = *item.mutable_metadata()->mutable_codec();
    codec.set_majortype(pbd::Codec::MEDIA);
    codec.set_mediacodec(pbd::Codec::VIDEO);
    media_of(item).set_codecid(pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO);
    // Asking for the mutable extension also creates it. Its presence is what identifies the
    // message as video for the completion.
    auto& picture = *media_of(item).MutableExtension(pbd::VideoCodecProperties::VideoProperties);
    picture.set_width(width);
    picture.set_height(height);
    picture.set_pixelformat(pbd::VideoCodecProperties::PIX_FMT_RGB24);
    if (rate)
        item.mutable_metadata()->set_framerate(*rate);
    return message;
}

pbc::BaseType audio(std::uint32_t channels, pbd::AudioCodecProperties::SampleFormatType format)
{
    pbc::BaseType message;
    auto& item = *message.add_data();
    // Room for 1024 samples per channel at four bytes each, 8192 bytes for stereo. That fits
    // 32-bit sample formats.
    item.set_buffer(std::string(1024 * channels * 4, '\0'));
    auto& codec = *item.mutable_metadata()->mutable_codec();
    codec.set_majortype(pbd::Codec::MEDIA);
    codec.set_mediacodec(pbd::Codec::AUDIO);
    media_of(item).set_codecid(pbd::MediaCodecProperties::CODEC_ID_PCM_F32LE);
    auto& sound = *media_of(item).MutableExtension(pbd::AudioCodecProperties::AudioProperties);
    sound.set_channels(channels);
    sound.set_samplerate(48000);
    sound.set_sampleformat(format);
    return message;
}

TEST(Filter_description, keeps_only_pieces_of_name_and_arguments)
{
    // Pieces are separated by '&', and a piece counts only with exactly one ';' between name and
    // arguments. In the second case "scale" has none, "hflip;;x" has two and the piece between the
    // two '&' is empty, so only "vflip;" is left. Dropped pieces raise no error.
    const struct
    {
        const char* description;
        Specs expected;
    } cases[] = {
        {"showspectrum;&format;pix_fmts=rgb24&buffersink;",
         {{"showspectrum", ""}, {"format", "pix_fmts=rgb24"}, {"buffersink", ""}}},
        {"scale&hflip;;x&&vflip;", {{"vflip", ""}}},
        {"", {}},
        {"drawbox;x=1:y=2", {{"drawbox", "x=1:y=2"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fx::parse_filter_specs(c.description), c.expected) << c.description;
}

TEST(Filter_description, resolves_presets_into_the_graph_mode)
{
    // The number of presets is fixed here, so adding or removing one means changing this line as
    // well.
    EXPECT_EQ(fx::filter_presets().size(), 17u);
    // A preset's name is replaced by the graph mode, and the caller's argument ends up behind the
    // preset's filter as "volume;0.5". A name that is neither a preset nor the graph mode, like
    // the bitstream filter below, comes back unchanged.
    const auto volume = fx::resolve_filter("audio_volume", "0.5");
    EXPECT_EQ(volume.filter_name, "filter_graph");
    EXPECT_EQ(volume.description, "volume;0.5");
    const auto own = fx::resolve_filter("filter_graph", "hflip;");
    EXPECT_EQ(own.filter_name, "filter_graph");
    EXPECT_EQ(own.description, "hflip;");
    const auto bitstream = fx::resolve_filter("h264_mp4toannexb", "");
    EXPECT_EQ(bitstream.filter_name, "h264_mp4toannexb");
    // Every preset, completed as a stream would complete it, passes the guard.
    for (const auto& [name, text] : fx::filter_presets())
    {
        // The start of the preset's name selects the sample message: names beginning with "video"
        // get a picture, the others get stereo sound. Two inputs are given so that presets which
        // join streams have something to join.
        const auto specs = fx::complete_filter_graph(
            text,
            name.rfind("video", 0) == 0 ? video(64, 48)
                                        : audio(2, pbd::AudioCodecProperties::SAMPLE_FMT_FLTP),
            2);
        EXPECT_EQ(fx::refuse_filter_specs(specs), std::nullopt) << name;
    }
}

TEST(Filter_description, completes_presets_and_graphs_from_the_stream)
{
    // The preset text holds width=xx:height=yy, and completion puts in an eighth of the picture:
    // 1920 / 8 = 240 and 1080 / 8 = 135. With ":x=1" appended the text is no longer the preset's
    // own, so xx and yy stay as they are.
    const std::string grid = fx::filter_presets().at("video_draw_grid");
    const auto stereo = audio(2, pbd::AudioCodecProperties::SAMPLE_FMT_FLTP);
    // Expected once per input: the merge of three inputs starts with three of these and gets
    // inputs=3.
    const fx::Filter_spec stereo_source{
        "abuffer", "sample_rate=48000:channels=2:sample_fmt=fltp:channel_layout=stereo:time_base=1/1000000"};
    const struct
    {
        const char* name;
        std::string description;
        pbc::BaseType message;
        // The number of connected inputs, which is also the number of sources put in front. Zero
        // stands for no connection information, and the graph then starts with the caller's own
        // filter.
        unsigned inputs;
        Specs expected;
    } cases[] = {
        {"draw grid without arguments",
         grid,
         video(1920, 1080, 25.0),
         1,
         {{"buffer", "video_size=1920x1080:pix_fmt=rgb24:sar=1:frame_rate=25:time_base=1/1000000"},
          {"drawgrid", "width=240:height=135:thickness=2:color=white@0.7"},
          {"format", "pix_fmts=rgb24"},
          {"buffersink", ""}}},
        {"draw grid with arguments is not completed",
         grid + ":x=1",
         video(1920, 1080),
         1,
         {{"buffer", "video_size=1920x1080:pix_fmt=rgb24:sar=1:time_base=1/1000000"},
          {"drawgrid", "width=xx:height=yy:thickness=2:color=white@0.7:x=1"},
          {"format", "pix_fmts=rgb24"},
          {"buffersink", ""}}},
        {"channel split on stereo",
         fx::filter_presets().at("audio_channel_split"),
         stereo,
         1,
         {stereo_source,
          {"channelsplit", "channel_layout=stereo"},
          {"aformat", "sample_fmts=flt"},
          {"aformat", "sample_fmts=flt"},
          {"abuffersink", ""},
          {"abuffersink", ""}}},
        {"channel merge of three inputs",
         fx::filter_presets().at("audio_channel_merge"),
         stereo,
         3,
         {stereo_source,
          stereo_source,
          stereo_source,
          {"amerge", "inputs=3"},
          {"aformat", "sample_fmts=flt"},
          {"abuffersink", ""}}},
        {"a description naming a sink anywhere gets nothing appended",
         "hflip;&nullsinkish;",
         video(8, 8),
         1,
         {{"buffer", "video_size=8x8:pix_fmt=rgb24:sar=1:time_base=1/1000000"},
          {"hflip", ""},
          {"nullsinkish", ""}}},
        {"no connection information: no source",
         "hflip;",
         video(8, 8),
         0,
         {{"hflip", ""}, {"format", "pix_fmts=rgb24"}, {"buffersink", ""}}},
    };
    // The split on stereo ends in two formats and two sinks, one pair per channel. The search for
    // a sink looks at text and not at filter names: "nullsinkish" contains "sink", so neither a
    // format nor a sink is added behind it.
    for (const auto& c : cases)
        EXPECT_EQ(fx::complete_filter_graph(c.description, c.message, c.inputs), c.expected) << c.name;
}

TEST(Filter_description, describes_only_media_it_knows)
{
    // A message without data gives empty specs and no failure, so callers have to check for an
    // empty name.
    pbc::BaseType empty;
    EXPECT_EQ(fx::make_source_spec(empty), (fx::Filter_spec{}));
    EXPECT_EQ(fx::make_format_spec(empty), (fx::Filter_spec{}));
    EXPECT_EQ(fx::make_sink_spec(empty), (fx::Filter_spec{}));
    auto neither = video(8, 8);
    // The codec still says video, but the picture properties are gone. The source spec then has no
    // name and only the time base, which does not depend on the kind of media.
    media_of(*neither.mutable_data(0)).ClearExtension(pbd::VideoCodecProperties::VideoProperties);
    EXPECT_EQ(fx::make_source_spec(neither), (fx::Filter_spec{"", "time_base=1/1000000"}));
    EXPECT_EQ(fx::make_sink_spec(neither), (fx::Filter_spec{}));
}

TEST(Filter_description, refuses_graphs_that_reach_outside_the_frames)
{
    // Each description holds a filter that reaches beyond the frames: movie and sendcmd read
    // files, zmq takes commands from a socket and ladspa loads a plugin library. In the second one
    // hflip comes first, so every spec has to be looked at and not just the first. A result with a
    // value means refused.
    for (const char* description :
         {"movie;/etc/passwd", "hflip;&sendcmd;f=cmds.txt", "zmq;", "ladspa;file=amp"})
        EXPECT_TRUE(fx::refuse_filter_specs(fx::parse_filter_specs(description))) << description;
}

} // namespace
