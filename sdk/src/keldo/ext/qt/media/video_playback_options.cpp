/*
 * Defines a group of command-line options and turns the parsed result back into a plain struct.
 * The static default functions feed both sides: the group registers them as option defaults, and
 * video_playback_options falls back on them when the variables map holds no value. The group has
 * to be declared before the process parses its command line, or none of these keys reaches the
 * map.
 */
#include "keldo/ext/qt/media/video_playback_options.h"

#include "keldo/util/program_options.h"

#include <boost/program_options/errors.hpp>
#include <boost/program_options/value_semantic.hpp>

#include <cstdio>
#include <sstream>

namespace bpo = boost::program_options;

namespace keldo::ext::qt::media
{
namespace
{
const char* const priority_key = "video-decoder-priority";
const char* const options_key = "video-decoder-options";
const char* const buffer_key = "video-buffer-packet-size";
const char* const factor_key = "video-framerate-factor";
const char* const format_key = "video-format";

const std::string& default_priority()
{
    static const std::string text = "CUDA:D3D11:DXVA:FFmpeg";
    return text;
}

const Decoder_options& default_decoder_options()
{
    static const Decoder_options options = {{"analyzeduration", "2M"},
                                            {"probesize", "10M"},
                                            {"fflags", "nobuffer"},
                                            {"tune", "zerolatency,fastdecode"}};
    return options;
}

std::string factor_description()
{
    // "%f" prints six decimals, so a minimum of 1.0 reads "1.000000" in the help text.
    char minimum[64];
    std::snprintf(minimum, sizeof(minimum), "%f", minimum_framerate_factor);
    return std::string("Framerate factor. Should be at least ") + minimum + ".";
}

template <typename T> T value_or(const bpo::variables_map& variables, const char* key, const T& fallback)
{
    // T must be the exact type given to bpo::value for the key, since as throws on any other type.
    // That is why the callers below spell out std::int64_t and std::string where the fallback
    // literal would deduce something else.
    const auto found = variables.find(key);
    return found == variables.end() || found->second.empty() ? fallback : found->second.as<T>();
}
} // namespace

bpo::options_description video_playback_option_group()
{
    bpo::options_description group("Video playback [advanced]", 80, 40);
    // The second argument of default_value is the text that the help prints, so 1.0 shows as "1"
    // and the decoder pairs need no stream operator for the vector. The library copies the
    // description, so the temporary string behind c_str may die after this statement.
    group.add_options()(priority_key, bpo::value<std::string>()->default_value(default_priority()),
                        "Colon separated names of decoders to try in order when playing video.")(
        options_key,
        bpo::value<Decoder_options>()->multitoken()->zero_tokens()->default_value(
            default_decoder_options(), decoder_options_text(default_decoder_options())),
        "Colon separated key and value pairs for additional decoder options.")(
        buffer_key, bpo::value<std::int64_t>()->default_value(-1),
        "Size in packets of the video buffer. A value of -1 means that the buffer size will be determined "
        "automatically.")(factor_key, bpo::value<double>()->default_value(1.0, "1"), factor_description().c_str())(
        format_key, bpo::value<std::string>()->default_value("none"), "Force pixel format to shader.");
    return group;
}

bool declare_video_playback_options()
{
    // Initialising a local static runs the lambda once even when threads race here; a second add
    // would register the same option names twice.
    static const bool done = []
    {
        util::process_wide_option_description().add(video_playback_option_group());
        return true;
    }();
    return done;
}

std::string decoder_options_text(const Decoder_options& options)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < options.size(); ++i)
        out << (i ? " " : "") << options[i];
    return out.str();
}

Video_playback_options video_playback_options()
{
    const auto& variables = util::process_wide_variables_map();
    Video_playback_options options;
    options.decoder_priority = value_or(variables, priority_key, default_priority());
    options.decoder_options = value_or(variables, options_key, default_decoder_options());
    options.buffer_packet_size = value_or<std::int64_t>(variables, buffer_key, -1);
    options.framerate_factor = value_or(variables, factor_key, 1.0);
    options.video_format = value_or<std::string>(variables, format_key, "none");
    return options;
}

} // namespace keldo::ext::qt::media
