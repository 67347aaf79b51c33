#include "keldo/ext/ffmpeg/filter_graph_guard.h"

#include "keldo/ext/ffmpeg/local_input.h"
#include "keldo/ext/ffmpeg/option_dictionary.h"
#include "keldo/ext/ffmpeg/option_strings.h"
#include "keldo/message_text.h"
#include "keldo/util/picture_bounds.h"

extern "C"
{
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
}

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace keldo::ext::ffmpeg
{
namespace
{
// What a filter or option does beyond processing frames.
enum class Kind
{
    // loads libraries, models or code
    code,
    // listens for commands or runs command files
    commands,
    // reads files or URLs
    reads_files,
    // writes files (statistics, logs, dumps, plots, analysis results)
    writes_files,
    // holds every frame of its input until the input ends
    holds_frames,
};

struct Refused_filter
{
    const char* name;
    Kind kind;
};

struct Refused_option
{
    const char* filter;
    const char* option;
    Kind kind;
};

// Filters that do nothing else; names of filters that the linked FFmpeg
// lacks are kept, so that a build with them is covered too.
const Refused_filter refused_filters_table[] = {
    {"frei0r", Kind::code},
    {"frei0r_src", Kind::code},
    {"ladspa", Kind::code},
    {"lv2", Kind::code},
    {"dnn_classify", Kind::code},
    {"dnn_detect", Kind::code},
    {"dnn_processing", Kind::code},
    {"derain", Kind::code},
    {"sr", Kind::code},
    {"arnndn", Kind::code},
    {"asr", Kind::code},
    {"nnedi", Kind::code},
    {"libvmaf", Kind::code},
    {"ocr", Kind::code},
    {"whisper", Kind::code},
    {"zmq", Kind::commands},
    {"azmq", Kind::commands},
    {"sendcmd", Kind::commands},
    {"asendcmd", Kind::commands},
    {"movie", Kind::reads_files},
    {"amovie", Kind::reads_files},
    {"subtitles", Kind::reads_files},
    {"ass", Kind::reads_files},
    // Writes its results into a file, by default "transforms.trf".
    {"vidstabdetect", Kind::writes_files},
    {"vidstabtransform", Kind::reads_files},
    {"lensfun", Kind::reads_files},
    {"coreimage", Kind::reads_files},
    {"coreimagesrc", Kind::reads_files},
    // A live input never ends: memory grows with every frame.
    {"reverse", Kind::holds_frames},
    {"areverse", Kind::holds_frames},
};

// The most frames and samples that one option may tell a filter to hold: a
// few seconds of media (five seconds at 60 pictures or 96,000 samples a
// second). A loop of 32767 pictures of 4000x4000 would hold 786 GB.
constexpr std::int64_t most_held_frames = 300;
constexpr std::int64_t most_held_samples = 480000;
// The most pixels the held pictures may have together: as many as those
// frames of 1920x1080, so that pictures of 4000x4000 are held for a few
// dozen frames at most (300 of them would be 14.4 GB).
constexpr std::uint64_t most_held_pixels = std::uint64_t(most_held_frames) * 1920 * 1080;

// Options that count the frames or samples a filter holds, by their first
// name in the filter's table.
struct Held_media
{
    const char* filter;
    const char* option;
    std::int64_t most;
    const char* unit;
};

const Held_media held_media_table[] = {
    {"loop", "size", most_held_frames, "frames"},
    {"tmix", "frames", most_held_frames, "frames"},
    {"random", "frames", most_held_frames, "frames"},
    {"aloop", "size", most_held_samples, "samples"},
};

// Options that name a file, a URL or code, by their first name in the
// filter's table; their aliases and positions resolve to them.
const Refused_option refused_options_table[] = {
    {"ametadata", "file", Kind::writes_files},
    {"metadata", "file", Kind::writes_files},
    {"firequalizer", "dumpfile", Kind::writes_files},
    {"curves", "plot", Kind::writes_files},
    {"deshake", "filename", Kind::writes_files},
    {"paletteuse", "debug_kdtree", Kind::writes_files},
    {"psnr", "stats_file", Kind::writes_files},
    {"signature", "filename", Kind::writes_files},
    {"ssim", "stats_file", Kind::writes_files},
    {"vmafmotion", "stats_file", Kind::writes_files},
    {"libvmaf", "log_path", Kind::writes_files},
    {"asr", "logfn", Kind::writes_files},
    {"sofalizer", "sofa", Kind::reads_files},
    {"flite", "textfile", Kind::reads_files},
    {"cover_rect", "cover", Kind::reads_files},
    {"curves", "psfile", Kind::reads_files},
    {"drawtext", "fontfile", Kind::reads_files},
    {"drawtext", "textfile", Kind::reads_files},
    {"fieldhint", "hint", Kind::reads_files},
    {"find_rect", "object", Kind::reads_files},
    {"lut1d", "file", Kind::reads_files},
    {"lut3d", "file", Kind::reads_files},
    {"removelogo", "filename", Kind::reads_files},
    {"selectivecolor", "psfile", Kind::reads_files},
    {"cellauto", "filename", Kind::reads_files},
    {"life", "filename", Kind::reads_files},
    {"showcqt", "fontfile", Kind::reads_files},
    {"showcqt", "axisfile", Kind::reads_files},
    {"libplacebo", "custom_shader_path", Kind::code},
    {"libplacebo", "custom_shader_bin", Kind::code},
    {"program_opencl", "source", Kind::code},
    {"openclsrc", "source", Kind::code},
    {"xfade_opencl", "source", Kind::code},
};

// The filters an input graph may use: sources of test pictures and sounds,
// the movie sources, and filters that shape, time, mix, draw on or annotate
// the media. Anything else (analysers that keep results in files, filters
// built on outside libraries that read side files, ...) is refused for
// inputs, whether or not one of the tables above names it.
const std::set<std::string> input_filters = {
    // sources
    "allrgb",
    "allyuv",
    "anoisesrc",
    "anullsrc",
    "aevalsrc",
    "cellauto",
    "color",
    "colorspectrum",
    "gradients",
    "haldclutsrc",
    "life",
    "mandelbrot",
    "nullsrc",
    "pal100bars",
    "pal75bars",
    "rgbtestsrc",
    "sierpinski",
    "sine",
    "smptebars",
    "smptehdbars",
    "testsrc",
    "testsrc2",
    "yuvtestsrc",
    "movie",
    "amovie",
    // video
    "boxblur",
    "chromakey",
    "colorchannelmixer",
    "colorkey",
    "crop",
    "drawbox",
    "drawgrid",
    "drawtext",
    "eq",
    "fade",
    "format",
    "fps",
    "framerate",
    "gblur",
    "geq",
    "hflip",
    "histogram",
    "hstack",
    "hue",
    "lut",
    "lut1d",
    "lut3d",
    "lutrgb",
    "lutyuv",
    "negate",
    "noise",
    "null",
    "overlay",
    "pad",
    "palettegen",
    "paletteuse",
    "rotate",
    "scale",
    "select",
    "setdar",
    "setpts",
    "setsar",
    "settb",
    "showinfo",
    "split",
    "subtitles",
    "ass",
    "tpad",
    "transpose",
    "unsharp",
    "vflip",
    "vstack",
    "xstack",
    "yadif",
    "zoompan",
    "trim",
    "loop",
    "concat",
    "metadata",
    // audio
    "aformat",
    "afade",
    "aloop",
    "amerge",
    "amix",
    "anull",
    "apad",
    "aresample",
    "aselect",
    "asetpts",
    "asettb",
    "ashowinfo",
    "asplit",
    "atrim",
    "channelmap",
    "channelsplit",
    "pan",
    "volume",
    "ametadata",
    "showspectrum",
    "showwaves",
};

const char* const whitespace = " \n\t\r";
constexpr int deepest_nesting = 4;

bool is_refused(Kind kind, Filter_graph_use use)
{
    return use == Filter_graph_use::processing || kind != Kind::reads_files;
}

std::optional<std::string> refuse_unbounded_expression(const std::string& filter, const std::string& key,
                                                       const std::string& value)
{
    const auto cost = unbounded_expression(value);
    if (!cost)
        return std::nullopt;
    return keldo::format("Option '%s' of filter '%s' is refused: its expression %s.", key, filter, *cost)
        .str();
}

// The arguments of the functions of a text that drawtext expands
// ("%{e:...}", "%{eif:...:d}", "%{expr:...}"), read as drawtext reads them:
// a backslash keeps the next character, "%{" opens a function whose
// arguments are FFmpeg's tokens up to ':' or '}'. The reading ends where
// drawtext's fails (a stray '%', an unterminated function).
std::vector<std::string> expanded_arguments(const std::string& text)
{
    std::vector<std::string> arguments;
    const char* at = text.c_str();
    while (*at)
    {
        if (*at == '\\' && at[1])
        {
            at += 2;
            continue;
        }
        if (*at++ != '%')
            continue;
        if (*at != '{')
            break;
        ++at;
        for (;;)
        {
            char* token = av_get_token(&at, ":}");
            if (!token)
                return arguments;
            arguments.emplace_back(token);
            av_free(token);
            if (!*at)
                return arguments;
            if (*at++ == '}')
                break;
        }
    }
    return arguments;
}

// Drawtext's texts that it expands for each frame: the text and the
// colour's expression.
std::optional<std::string> refuse_expanded_text(const std::string& filter, const AVClass* filter_class,
                                                const std::string& key, const std::string& value,
                                                const AVOption& option)
{
    if (filter != "drawtext")
        return std::nullopt;
    const std::string name = first_option_name(filter_class, option);
    if (name != "text" && name != "fontcolor_expr")
        return std::nullopt;
    for (const auto& argument : expanded_arguments(value))
        if (auto refusal = refuse_unbounded_expression(filter, key, argument))
            return refusal;
    return std::nullopt;
}

// A picture size that FFmpeg reads from the option's value, beyond the
// largest picture of a camera pipeline.
std::optional<std::string> refuse_picture_size(const std::string& filter, const std::string& key,
                                               const std::string& value, const AVOption& option)
{
    if (option.type != AV_OPT_TYPE_IMAGE_SIZE)
        return std::nullopt;
    int width = 0;
    int height = 0;
    // A size FFmpeg cannot read fails the filter's set-up.
    if (av_parse_video_size(&width, &height, value.c_str()) < 0 || width <= 0 || height <= 0)
        return std::nullopt;
    if (std::uint64_t(width) * std::uint64_t(height) <= keldo::util::largest_camera_pixels)
        return std::nullopt;
    return keldo::format("Option '%s' of filter '%s' is refused: its pictures of %sx%s are larger than the "
                         "largest a pipeline takes (%s pixels).",
                         key, filter, std::to_string(width), std::to_string(height),
                         std::to_string(keldo::util::largest_camera_pixels))
        .str();
}

// A count of held frames or samples beyond a few seconds of them, evaluated
// as FFmpeg evaluates the option (constants such as "max" included); held
// frames count by their pixels too, as pictures of the largest size the
// graph names (none: the frames alone count).
std::optional<std::string> refuse_held_media(const std::string& filter, const AVClass* filter_class,
                                             const std::string& key, const std::string& value,
                                             const AVOption& option, std::uint64_t picture_pixels)
{
    for (const auto& held : held_media_table)
    {
        if (filter != held.filter)
            continue;
        const AVOption* named = find_class_option(filter_class, held.option);
        if (!named || named->offset != option.offset)
            continue;
        // The evaluation reads the option's table only: the class serves as its object.
        const AVClass* object = filter_class;
        std::int64_t count = 0;
        int result = AVERROR(EINVAL);
        if (option.type == AV_OPT_TYPE_INT64)
            result = av_opt_eval_int64(&object, &option, value.c_str(), &count);
        else if (option.type == AV_OPT_TYPE_INT)
        {
            int small = 0;
            result = av_opt_eval_int(&object, &option, value.c_str(), &small);
            count = small;
        }
        if (result < 0)
            return keldo::format("Option '%s' of filter '%s' cannot be read: %s", key, filter, value).str();
        if (count > held.most)
            return keldo::format("Option '%s' of filter '%s' is refused: it holds up to %s %s, more than the "
                                 "%s (a few seconds) that a graph may hold.",
                                 key, filter, std::to_string(count), held.unit, std::to_string(held.most))
                .str();
        if (held.most == most_held_frames && std::uint64_t(count) * picture_pixels > most_held_pixels)
            return keldo::format("Option '%s' of filter '%s' is refused: it holds up to %s pictures of %s "
                                 "pixels, more than the %s pixels that a graph may hold.",
                                 key, filter, std::to_string(count), std::to_string(picture_pixels),
                                 std::to_string(most_held_pixels))
                .str();
    }
    return std::nullopt;
}

// The largest picture that the filters' options name: a picture size, or a
// width and a height given as plain numbers (a scale's or a pad's); 0 when
// none is named.
std::uint64_t largest_named_picture(const std::vector<Filter_text>& filters)
{
    std::uint64_t largest = 0;
    for (const auto& filter : filters)
    {
        const AVFilter* found = avfilter_get_by_name(filter.name.c_str());
        const auto settings = filter_option_settings(filter);
        if (!found || !found->priv_class || !settings)
            continue;
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        for (const auto& [key, value] : *settings)
        {
            const AVOption* option = find_class_option(found->priv_class, key);
            if (!option)
                continue;
            const std::string name = first_option_name(found->priv_class, *option);
            int w = 0;
            int h = 0;
            if ((option->type == AV_OPT_TYPE_IMAGE_SIZE || name == "size") &&
                av_parse_video_size(&w, &h, value.c_str()) >= 0 && w > 0 && h > 0)
                largest = std::max(largest, std::uint64_t(w) * std::uint64_t(h));
            char* end = nullptr;
            const long number = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || number <= 0)
                continue;
            if (name == "w" || name == "width")
                width = std::uint64_t(number);
            if (name == "h" || name == "height")
                height = std::uint64_t(number);
        }
        largest = std::max(largest, width * height);
    }
    return largest;
}

// A filter that reads files or URLs by its "filename" (the movie sources,
// the subtitles filters).
bool reads_its_file(const std::string& filter)
{
    for (const auto& refused : refused_filters_table)
        if (filter == refused.name && refused.kind == Kind::reads_files)
            return true;
    return false;
}

// A file that a filter of an input opens by itself, decided as the input's
// own files are: a FIFO would hold the filter's open until a writer came.
std::optional<std::string> refuse_read_file(const std::string& filter, const std::string& key,
                                            const std::string& value)
{
    const auto refusal = refuse_filter_file(value);
    if (!refusal)
        return std::nullopt;
    return keldo::format("Option '%s' of filter '%s' is refused: %s", key, filter, *refusal).str();
}

std::string what_the_option_names(Kind kind)
{
    switch (kind)
    {
    case Kind::code:
        return "it names code to load";
    case Kind::writes_files:
        return "it names a file that the filter writes";
    case Kind::commands:
    case Kind::reads_files:
    case Kind::holds_frames:
        break;
    }
    return "it names a file or URL";
}

std::string what_it_does(Kind kind)
{
    switch (kind)
    {
    case Kind::code:
        return "it loads libraries, models or code";
    case Kind::commands:
        return "it takes commands";
    case Kind::writes_files:
        return "it writes files";
    case Kind::holds_frames:
        return "it holds every frame of its input until the input ends";
    case Kind::reads_files:
        break;
    }
    return "it reads files or URLs";
}

// FFmpeg's token: leading blanks skipped, quotes and backslashes resolved,
// trailing blanks dropped, up to one of the terminators.
std::string take_token(const char*& text, const char* terminators)
{
    char* token = av_get_token(&text, terminators);
    if (!token)
        return std::string();
    std::string result(token);
    av_free(token);
    return result;
}

// Pad labels "[name]" with the blanks after them; false for a bad label.
bool skip_labels(const char*& text)
{
    while (*text == '[')
    {
        ++text;
        if (take_token(text, "]").empty() || *text != ']')
            return false;
        ++text;
        text += std::strspn(text, whitespace);
    }
    return true;
}

// "name@instance" names the filter "name" (FFmpeg looks for the '@' within
// the first 29 characters only).
std::string filter_name_of(const std::string& name)
{
    const std::size_t searched = std::min<std::size_t>(name.size(), 29);
    for (std::size_t k = 0; k < searched; ++k)
        if (name[k] == '@' && k + 1 < name.size())
            return name.substr(0, k);
    return name;
}

bool is_generic_option(const std::string& name)
{
    const AVClass* generic = avfilter_get_class();
    return find_class_option(generic, name) != nullptr;
}

std::optional<std::string> refuse(const Filter_text& filter, Filter_graph_use use, int depth,
                                  std::uint64_t picture_pixels);

// FFmpeg's lavfi input format, as FFmpeg finds it once the devices are
// registered.
const AVInputFormat* lavfi_format()
{
    avdevice_register_all();
    return av_find_input_format("lavfi");
}

std::optional<std::string> refuse_lavfi_options(const std::string& address, const Option_pairs& options,
                                                int depth);

// What a movie source opens is an input of its own: its format options are
// read as FFmpeg reads a dictionary option and checked as the grabber's
// input options are; a lavfi input's graph is an input graph.
std::optional<std::string>
refuse_nested_input(const Filter_text& filter, const AVClass* filter_class,
                    const std::vector<std::pair<std::string, std::string>>& settings, int depth)
{
    if (filter.name != "movie" && filter.name != "amovie")
        return std::nullopt;
    const AVOption* format_option = find_class_option(filter_class, "format_name");
    const AVOption* file_option = find_class_option(filter_class, "filename");
    const AVOption* options_option = find_class_option(filter_class, "format_opts");
    std::string format;
    std::string file;
    Option_pairs options;
    // The filter takes each option's last setting.
    for (const auto& [key, value] : settings)
    {
        const AVOption* option = find_class_option(filter_class, key);
        if (!option)
            continue;
        if (format_option && option->offset == format_option->offset)
            format = value;
        if (file_option && option->offset == file_option->offset)
            file = value;
        if (options_option && option->offset == options_option->offset)
        {
            const auto read = read_dictionary_text(value);
            if (!read)
                return keldo::format("Option '%s' of filter '%s' cannot be read: %s", key, filter.name, value)
                    .str();
            options = *read;
        }
    }
    if (auto refusal = refuse_repeated_keys(options))
        return refusal;
    if (!is_lavfi_format(format))
        return std::nullopt;
    return refuse_lavfi_options(file, options, depth + 1);
}

std::optional<std::string> refuse(const Filter_text& filter, Filter_graph_use use, int depth,
                                  std::uint64_t picture_pixels)
{
    const AVFilter* found = avfilter_get_by_name(filter.name.c_str());
    if (!found)
        return keldo::format("Filter '%s' is not known.", filter.name).str();
    for (const auto& refused : refused_filters_table)
        if (filter.name == refused.name && is_refused(refused.kind, use))
            return keldo::format("Filter '%s' is refused: %s.", filter.name, what_it_does(refused.kind))
                .str();
    const auto settings = filter_option_settings(filter);
    if (!settings)
        return keldo::format("Arguments of filter '%s' cannot be read: %s", filter.name, filter.args).str();
    // Before anything evaluates a value: the filter context's own options
    // (enable, threads) are expressions too.
    for (const auto& [key, value] : *settings)
        if (auto refusal = refuse_unbounded_expression(filter.name, key, value))
            return refusal;
    const AVClass* filter_class = found->priv_class;
    for (const auto& [key, value] : *settings)
    {
        // FFmpeg gives the filter context's own options (enable, threads) first.
        if (is_generic_option(key) || !filter_class)
            continue;
        const AVOption* option = find_class_option(filter_class, key);
        if (!option)
            continue;
        for (const auto& refused : refused_options_table)
        {
            if (filter.name != refused.filter)
                continue;
            const AVOption* named = find_class_option(filter_class, refused.option);
            if (!named || named->offset != option->offset)
                continue;
            if (is_refused(refused.kind, use))
                return keldo::format("Option '%s' of filter '%s' is refused: %s.", key, filter.name,
                                     what_the_option_names(refused.kind))
                    .str();
            if (auto refusal = refuse_read_file(filter.name, key, value))
                return refusal;
        }
        if (reads_its_file(filter.name) &&
            first_option_name(filter_class, *option) == std::string("filename"))
            if (auto refusal = refuse_read_file(filter.name, key, value))
                return refusal;
        if (auto refusal = refuse_picture_size(filter.name, key, value, *option))
            return refusal;
        if (auto refusal = refuse_expanded_text(filter.name, filter_class, key, value, *option))
            return refusal;
        if (auto refusal = refuse_held_media(filter.name, filter_class, key, value, *option, picture_pixels))
            return refusal;
    }
    if (use == Filter_graph_use::input)
        if (auto refusal = refuse_nested_input(filter, filter_class, *settings, depth))
            return refusal;
    if (use == Filter_graph_use::input && input_filters.count(found->name) == 0)
        return keldo::format(
                   "Filter '%s' is refused: it is not among the filters that an input graph may use.",
                   filter.name)
            .str();
    return std::nullopt;
}

// The check of a lavfi input whose options FFmpeg holds as these pairs: its
// graph is the "graph" option, or else the address. A graph in a file
// ("graph_file") is refused, as the check would not see it, and so is a dump
// of the graph (FFmpeg prints it on standard error).
std::optional<std::string> refuse_lavfi_options(const std::string& address, const Option_pairs& options,
                                                int depth)
{
    if (depth >= deepest_nesting)
        return std::string("Filter graph nests lavfi inputs too deeply.");
    if (auto refusal = refuse_repeated_keys(options))
        return refusal;
    const AVInputFormat* lavfi = lavfi_format();
    if (!lavfi || !lavfi->priv_class)
        return std::string("Format lavfi is refused: its options cannot be checked.");
    const AVOption* graph_option = find_class_option(lavfi->priv_class, "graph");
    std::optional<std::string> graph;
    // FFmpeg sets a dictionary's entries on the format by their exact names.
    for (const auto& [key, value] : options)
    {
        const AVOption* option = find_class_option(lavfi->priv_class, key);
        if (!option)
            continue;
        if (graph_option && option->offset == graph_option->offset)
        {
            graph = value;
            continue;
        }
        const std::string name = first_option_name(lavfi->priv_class, *option);
        if (name == "graph_file")
            return keldo::format("Option '%s' of format lavfi is refused: the graph is given in the "
                                 "input or in its graph option.",
                                 key)
                .str();
        if (name == "dumpgraph")
            return keldo::format("Option '%s' of format lavfi is refused: it prints the graph on standard "
                                 "error.",
                                 key)
                .str();
    }
    const std::string& text = graph ? *graph : address;
    const auto filters = read_filter_graph(text);
    if (!filters)
        return keldo::format("Filter graph cannot be read: %s", text).str();
    const std::uint64_t picture_pixels = largest_named_picture(*filters);
    for (const auto& filter : *filters)
        if (auto refusal = refuse(filter, Filter_graph_use::input, depth, picture_pixels))
            return refusal;
    return std::nullopt;
}
} // namespace

std::optional<std::vector<std::pair<std::string, std::string>>>
filter_option_settings(const Filter_text& filter)
{
    const AVFilter* found = avfilter_get_by_name(filter.name.c_str());
    if (!found)
        return std::nullopt;
    std::vector<std::pair<std::string, std::string>> settings;
    if (filter.args.empty())
        return settings;
    // FFmpeg refuses arguments for a filter without options.
    if (!found->priv_class)
        return std::nullopt;
    // As FFmpeg reads a filter's arguments: a value without key fills the
    // next option of the table (constants and aliases skipped), and after a
    // key the positions go on from that key's option.
    const AVClass* const filter_class = found->priv_class;
    const void* object = &filter_class;
    const AVOption* option = nullptr;
    int offset = -1;
    const char* text = filter.args.c_str();
    while (*text)
    {
        const char* shorthand = nullptr;
        option = av_opt_next(object, option);
        if (option)
        {
            if (option->type == AV_OPT_TYPE_CONST || option->offset == offset)
                continue;
            offset = option->offset;
            shorthand = option->name;
        }
        char* key = nullptr;
        char* value = nullptr;
        if (av_opt_get_key_value(&text, "=", ":", shorthand ? AV_OPT_FLAG_IMPLICIT_KEY : 0, &key, &value) < 0)
            return std::nullopt;
        const std::unique_ptr<char, void (*)(void*)> owned_key(key, av_free);
        const std::unique_ptr<char, void (*)(void*)> owned_value(value, av_free);
        if (*text)
            ++text;
        if (key)
            option = find_class_option(filter_class, key);
        settings.emplace_back(key ? key : shorthand, value ? value : "");
    }
    return settings;
}

std::optional<std::vector<Filter_text>> read_filter_graph(const std::string& graph)
{
    const char* text = graph.c_str();
    text += std::strspn(text, whitespace);
    std::vector<Filter_text> filters;
    // A graph may begin with the scaler's options for its scale filters
    // ("sws_flags=<options>;"): FFmpeg keeps them from "flags=" to the first
    // ';' as they are and hands them to every scale filter of the graph, so
    // they are one more scale filter's arguments.
    if (std::strncmp(text, "sws_flags=", 10) == 0)
    {
        const char* end = std::strchr(text, ';');
        if (!end)
            return std::nullopt;
        filters.push_back({"scale", std::string(text + 4, end)});
        text = end + 1;
    }
    char separator = 0;
    do
    {
        text += std::strspn(text, whitespace);
        if (!skip_labels(text))
            return std::nullopt;
        const std::string name = take_token(text, "=,;[");
        if (name.empty())
            return std::nullopt;
        std::string args;
        if (*text == '=')
        {
            ++text;
            args = take_token(text, "[],;");
        }
        filters.push_back({filter_name_of(name), std::move(args)});
        if (!skip_labels(text))
            return std::nullopt;
        text += std::strspn(text, whitespace);
        separator = *text;
        if (separator)
            ++text;
    } while (separator == ',' || separator == ';');
    if (separator)
        return std::nullopt;
    return filters;
}

std::optional<std::string> refuse_filters(const std::vector<Filter_text>& filters, Filter_graph_use use)
{
    const std::uint64_t picture_pixels = largest_named_picture(filters);
    for (const auto& filter : filters)
        if (auto refusal = refuse(filter, use, 0, picture_pixels))
            return refusal;
    return std::nullopt;
}

std::optional<std::string> refuse_filter_graph(const std::string& graph, Filter_graph_use use)
{
    const auto filters = read_filter_graph(graph);
    if (!filters)
        return keldo::format("Filter graph cannot be read: %s", graph).str();
    return refuse_filters(*filters, use);
}

std::optional<std::string> refuse_held_pictures(const AVFilterContext& filter)
{
    if (!filter.filter || !filter.priv || filter.nb_inputs == 0 || !filter.inputs[0])
        return std::nullopt;
    const AVFilterLink& input = *filter.inputs[0];
    if (input.type != AVMEDIA_TYPE_VIDEO)
        return std::nullopt;
    for (const auto& held : held_media_table)
    {
        std::int64_t count = 0;
        if (std::strcmp(filter.filter->name, held.filter) != 0 || held.most != most_held_frames ||
            av_opt_get_int(filter.priv, held.option, 0, &count) < 0)
            continue;
        const std::uint64_t pixels =
            std::uint64_t(std::max(input.w, 0)) * std::uint64_t(std::max(input.h, 0));
        if (count > 0 && std::uint64_t(count) * pixels > most_held_pixels)
            return keldo::format("Filter '%s' is refused: it holds up to %s pictures of %sx%s, more than the "
                                 "%s pixels that a graph may hold.",
                                 filter.filter->name, std::to_string(count), std::to_string(input.w),
                                 std::to_string(input.h), std::to_string(most_held_pixels))
                .str();
    }
    return std::nullopt;
}

std::optional<std::string> refuse_bitstream_filter_arguments(const std::string& filter_name,
                                                             const std::string& args)
{
    // Read as av_opt_set_from_string reads them for the filter: the first
    // value may leave out the key of the filter's first option.
    const AVBitStreamFilter* filter = av_bsf_get_by_name(filter_name.c_str());
    if (!filter || !filter->priv_class || args.empty())
        return std::nullopt;
    const AVClass* filter_class = filter->priv_class;
    const AVOption* first = av_opt_next(&filter_class, nullptr);
    const char* shorthand = first ? first->name : nullptr;
    const char* text = args.c_str();
    while (*text)
    {
        char* key = nullptr;
        char* value = nullptr;
        if (av_opt_get_key_value(&text, "=", ":", shorthand ? AV_OPT_FLAG_IMPLICIT_KEY : 0, &key, &value) < 0)
            return keldo::format("Arguments of bitstream filter '%s' cannot be read: %s", filter_name, args)
                .str();
        const std::unique_ptr<char, void (*)(void*)> owned_key(key, av_free);
        const std::unique_ptr<char, void (*)(void*)> owned_value(value, av_free);
        if (*text)
            ++text;
        const std::string name = key ? key : shorthand;
        shorthand = nullptr;
        if (const auto cost = unbounded_expression(value ? value : ""))
            return keldo::format("Option '%s' of bitstream filter '%s' is refused: its expression %s.", name,
                                 filter_name, *cost)
                .str();
    }
    return std::nullopt;
}

bool is_lavfi_format(const std::string& format_name)
{
    // FFmpeg matches names case-blind and within comma lists.
    const AVInputFormat* lavfi = lavfi_format();
    return lavfi && !format_name.empty() && av_find_input_format(format_name.c_str()) == lavfi;
}

std::optional<std::string> refuse_lavfi_input(const std::string& address, const std::string& options)
{
    return refuse_lavfi_options(address, parse_options(options), 0);
}

std::optional<std::string> refuse_input(const std::string& address, const std::string& format_name,
                                        const std::string& options)
{
    if (is_lavfi_format(format_name))
        return refuse_lavfi_input(address, options);
    return std::nullopt;
}

} // namespace keldo::ext::ffmpeg
