/*
 * Builds the list of filters for a graph from a text description and a sample message.
 * resolve_filter expands a preset name into such a text; complete_filter_graph fills in what
 * depends on the message or on the number of inputs, parses the text, and puts sources in front
 * and, where needed, a format filter and sink at the end. In the text '&' separates filters and
 * ';' separates a filter's name from its arguments. The source, format and sink builders all read
 * the first data item of the message through media_of_message.
 */
#include "keldo/ext/ffmpeg/filter_description.h"

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/ext/ffmpeg/option_strings.h"
#include "keldo/ext/ffmpeg/value_conversions.h"

#include <sstream>

namespace keldo::ext::ffmpeg
{
namespace
{
namespace pbd = keldo::pb::container::v1::data;

// These must stay keys of the preset table: complete_filter_graph looks them up with at(), which
// throws std::out_of_range for a missing one.
const std::string channel_split_preset = "audio_channel_split";
const std::string channel_merge_preset = "audio_channel_merge";
const std::string draw_grid_preset = "video_draw_grid";

// The media description of the first data item, with its video or audio part.
struct Media_of_message
{
    // All four point into the message, so they are valid only while it lives unchanged. A set
    // video or audio implies that media and metadata are set too.
    const pbd::Metadata* metadata = nullptr;
    const pbd::MediaCodecProperties* media = nullptr;
    const pbd::VideoCodecProperties* video = nullptr;
    const pbd::AudioCodecProperties* audio = nullptr;
};

// Stops at the first missing level and leaves the deeper pointers null, so callers test only the
// part they need. At most one of video and audio is set, and video wins.
Media_of_message media_of_message(const pb::container::v1::BaseType& message)
{
    Media_of_message found;
    if (message.data_size() == 0 || !message.data(0).has_metadata())
        return found;
    found.metadata = &message.data(0).metadata();
    const auto& properties = found.metadata->codec().properties();
    if (!properties.HasExtension(pbd::MediaCodecProperties::MediaProperties))
        return found;
    found.media = &properties.GetExtension(pbd::MediaCodecProperties::MediaProperties);
    if (found.media->HasExtension(pbd::VideoCodecProperties::VideoProperties))
        found.video = &found.media->GetExtension(pbd::VideoCodecProperties::VideoProperties);
    else if (found.media->HasExtension(pbd::AudioCodecProperties::AudioProperties))
        found.audio = &found.media->GetExtension(pbd::AudioCodecProperties::AudioProperties);
    return found;
}

// Needs a media description with an audio part. When no sample format is given, it is derived from
// the codec id, as PCM codecs imply one.
AVSampleFormat sample_format_of(const Media_of_message& media)
{
    if (media.audio->has_sampleformat())
        return ffmpeg_sample_format_of(media.audio->sampleformat());
    return ffmpeg_sample_format_of_pcm_codec(ffmpeg_codec_of(media.media->codecid()));
}

// FFmpeg returns null for a format it cannot name, and building a std::string from null is
// undefined.
std::string text_of(const char* name)
{
    return name ? name : "";
}

void replace_first(std::string& text, const std::string& what, const std::string& by)
{
    const auto at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), by);
}
} // namespace

const char* const filter_graph_id = "filter_graph";

// Texts that end in '=' or hold xx and yy are templates: complete_filter_graph recognises them by
// comparing the whole text and fills them in. The spectrum and waves presets turn audio into
// pictures, so they bring their own video sink; the one chosen from an audio message would be an
// audio sink.
const std::map<std::string, std::string>& filter_presets()
{
    static const std::map<std::string, std::string> presets = {
        {"audio_channel_merge", "amerge;inputs="},
        {"audio_channel_split", "channelsplit;channel_layout="},
        {"audio_resample", "aresample;"},
        {"audio_show_spectrum", "showspectrum;&format;pix_fmts=rgb24&buffersink;"},
        {"audio_show_waves",
         "showwaves;s=640x480:mode=p2p:split_channels=1&format;pix_fmts=rgb24&buffersink;"},
        {"audio_volume", "volume;"},
        {"downmix_to_stereo",
         "pan;stereo| FL < FL + 0.5*FC + 0.6*BL + 0.6*SL | FR < FR + 0.5*FC + 0.6*BR + 0.6*SR"},
        {"stereo_extract_left", "pan;mono|c0=c0"},
        {"stereo_extract_right", "pan;mono|c0=c1"},
        {"stereo_to_mono", "pan;1c|c0<c0+c1"},
        {"stereo_to_surround", "surround;"},
        {"video_datascope", "datascope;"},
        {"video_draw_grid", "drawgrid;width=xx:height=yy:thickness=2:color=white@0.7"},
        {"video_false_coloring", "curves;r='0.4/0 0.6/1':g='.25/1 .75/.5 .9/0 1/1':b='0/1 .25/0 .75/0 1/1'"},
        {"video_histogram", "histogram;display_mode=overlay"},
        {"video_normalize", "normalize;blackpt=black:whitept=white:smoothing=10:independence=0"},
        {"video_oscilloscope", "oscilloscope;"},
    };
    return presets;
}

std::vector<Filter_spec> parse_filter_specs(const std::string& description)
{
    std::vector<Filter_spec> specs;
    for (auto& [name, args] : parse_query_options(description))
        specs.push_back({std::move(name), std::move(args)});
    return specs;
}

// Arguments are appended to the preset's text without a separator, so audio_volume with 0.5 gives
// "volume;0.5". An id that is not a preset passes through unchanged as a filter name.
Filter_selection resolve_filter(const std::string& filter_id, const std::string& args)
{
    const auto preset = filter_presets().find(filter_id);
    if (preset == filter_presets().end())
        return {filter_id, args};
    return {filter_graph_id, preset->second + args};
}

// A 640x480 video message at 25 frames per second in nv12 gives
// "video_size=640x480:pix_fmt=nv12:sar=1:frame_rate=25:time_base=1/1000000". The frame rate is
// left out when the message has none; without a media description the spec is empty.
Filter_spec make_source_spec(const pb::container::v1::BaseType& message)
{
    const auto media = media_of_message(message);
    if (!media.media)
        return {};
    Filter_spec spec;
    std::ostringstream args;
    if (media.video)
    {
        spec.name = "buffer";
        args << "video_size=" << media.video->width() << 'x' << media.video->height() << ":pix_fmt="
             << text_of(av_get_pix_fmt_name(ffmpeg_pixel_format_of(media.video->pixelformat()))) << ":sar=1";
        if (media.metadata->has_framerate())
            args << ":frame_rate=" << media.metadata->framerate();
        args << ':';
    }
    else if (media.audio)
    {
        spec.name = "abuffer";
        args << "sample_rate=" << media.audio->samplerate() << ":channels=" << media.audio->channels()
             << ":sample_fmt=" << ffmpeg_sample_format_name(sample_format_of(media))
             << ":channel_layout=" << default_channel_layout_text(static_cast<int>(media.audio->channels()))
             << ':';
    }
    args << "time_base=1/1000000";
    spec.args = args.str();
    return spec;
}

// Fixes what reaches the sink: rgb24 for video, and for audio the message's own sample format in
// its packed form. Without either part the spec is empty.
Filter_spec make_format_spec(const pb::container::v1::BaseType& message)
{
    const auto media = media_of_message(message);
    if (media.video)
        return {"format", "pix_fmts=rgb24"};
    if (media.audio)
        return {"aformat",
                "sample_fmts=" + ffmpeg_sample_format_name(packed_sample_format(sample_format_of(media)))};
    return {};
}

Filter_spec make_sink_spec(const pb::container::v1::BaseType& message)
{
    const auto media = media_of_message(message);
    if (media.video)
        return {"buffersink", ""};
    if (media.audio)
        return {"abuffersink", ""};
    return {};
}

// Takes the description by value because it is extended in place. A template is completed only
// when the text equals it exactly: "amerge;inputs=" with two inputs becomes "amerge;inputs=2",
// while "amerge;inputs=3" is left as written.
std::vector<Filter_spec> complete_filter_graph(std::string description,
                                               const pb::container::v1::BaseType& message,
                                               unsigned input_count)
{
    const auto& presets = filter_presets();
    if (description == presets.at(channel_split_preset))
    {
        if (const auto frame = message_to_frame(message))
        {
            const int channels = frame->ch_layout.nb_channels;
            description += default_channel_layout_text(channels);
            const auto format = make_format_spec(message);
            const auto sink = make_sink_spec(message);
            // The splitter has one output per channel, so each needs its own format filter and
            // sink. All formats are added before the sinks: two channels give the split, two
            // aformat entries, then two abuffersink entries.
            for (int i = 0; i < channels; ++i)
                description += "&" + format.name + ";" + format.args;
            for (int i = 0; i < channels; ++i)
                description += "&" + sink.name + ";" + sink.args;
        }
    }
    else if (description == presets.at(channel_merge_preset))
        description += std::to_string(input_count);
    else if (description == presets.at(draw_grid_preset))
    {
        if (const auto frame = message_to_frame(message))
        {
            // A picture of 640x480 gives cells of 80x60, which makes eight columns and eight rows;
            // the division drops any remainder.
            replace_first(description, "xx", std::to_string(frame->width / 8));
            replace_first(description, "yy", std::to_string(frame->height / 8));
        }
    }
    auto specs = parse_filter_specs(description);
    // Each input gets an identical source, described by this one message, ahead of the filters
    // that consume them.
    specs.insert(specs.begin(), input_count, make_source_spec(message));
    // The text search also finds "buffersink" and "abuffersink", so presets with a sink of their
    // own and the completed channel split get no second one. It looks at the whole text, arguments
    // included.
    if (description.find("sink") == std::string::npos)
    {
        specs.push_back(make_format_spec(message));
        specs.push_back(make_sink_spec(message));
    }
    return specs;
}

std::optional<std::string> refuse_filter_specs(const std::vector<Filter_spec>& specs)
{
    return refuse_filters(specs, Filter_graph_use::processing);
}

} // namespace keldo::ext::ffmpeg
