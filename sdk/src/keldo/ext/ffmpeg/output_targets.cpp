#include "keldo/ext/ffmpeg/output_targets.h"

#include "keldo/ext/ffmpeg/option_strings.h"
#include "keldo/ext/ffmpeg/output_format_context.h"
#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/log/client_text.h"
#include "keldo/message_text.h"

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <vector>

namespace keldo::ext::ffmpeg
{
namespace
{
namespace fs = std::filesystem;

using Options = std::map<std::string, std::string>;

// Tee legs inside tee legs: a bound on the reading of one address.
constexpr int deepest_nesting = 4;

// Text options of the muxers that name no file: passed on as they are.
const std::set<std::string> plain_text_options = {
    // mov, mp4 and their kin
    "brand",
    "encryption_scheme",
    "encryption_key",
    "encryption_kid",
    // mpjpeg, rtp, rtsp, the hash muxers
    "boundary_tag",
    "cname",
    "user_agent",
    "hash",
    // segment and stream_segment
    "reference_stream",
    "segment_times",
    "segment_frames",
    "segment_list_entry_prefix",
    // every muxer's context
    "dump_separator",
    "codec_whitelist",
    "format_whitelist",
    "protocol_whitelist",
    "protocol_blacklist",
    "cryptokey",
};

// Text options that name a file which the muxer writes: checked as the
// output itself is.
const std::set<std::string> written_file_options = {"segment_list", "segment_header_filename"};

// A piece of a numbered-name pattern: a literal text, or a number field of
// at least that many digits.
struct Pattern_piece
{
    std::string literal;
    int digits = -1;
};

// As FFmpeg reads a frame-file pattern: "%%" is a percent sign, "%d" and
// "%0Nd" a number; any other percent sequence leaves the rest literal.
std::vector<Pattern_piece> pattern_pieces(const std::string& pattern)
{
    std::vector<Pattern_piece> pieces(1);
    for (std::size_t i = 0; i < pattern.size(); ++i)
    {
        if (pattern[i] != '%' || i + 1 >= pattern.size())
        {
            pieces.back().literal += pattern[i];
            continue;
        }
        if (pattern[i + 1] == '%')
        {
            pieces.back().literal += '%';
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        int width = 0;
        while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end])) && width < 100)
            width = width * 10 + (pattern[end++] - '0');
        if (end < pattern.size() && pattern[end] == 'd')
        {
            pieces.push_back({std::string(), std::max(width, 1)});
            pieces.push_back({});
            i = end;
            continue;
        }
        pieces.back().literal += pattern[i];
    }
    return pieces;
}

bool has_number_field(const std::vector<Pattern_piece>& pieces)
{
    for (const auto& piece : pieces)
        if (piece.digits > 0)
            return true;
    return false;
}

// Backtracks over the lengths of each digit run; names are short.
bool match_from(const std::vector<Pattern_piece>& pieces, std::size_t piece, const std::string& name,
                std::size_t at)
{
    if (piece == pieces.size())
        return at == name.size();
    const Pattern_piece& p = pieces[piece];
    if (p.digits < 0)
        return name.compare(at, p.literal.size(), p.literal) == 0 &&
               match_from(pieces, piece + 1, name, at + p.literal.size());
    std::size_t end = at;
    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end])))
        ++end;
    for (std::size_t length = end - at; length >= static_cast<std::size_t>(p.digits) && length > 0; --length)
        if (match_from(pieces, piece + 1, name, at + length))
            return true;
    return false;
}

bool is_on(const Options& options, const std::string& key)
{
    const auto found = options.find(key);
    if (found == options.end())
        return false;
    std::string value = found->second;
    for (auto& c : value)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !(value.empty() || value == "0" || value == "false" || value == "no" || value == "off");
}

// The option that FFmpeg sets for the key on an output of the format: the
// format context's own first, then the muxer's (aliases resolve to the option
// they stand for); its first name in the table, or empty when neither takes
// the key (FFmpeg leaves such a key unused).
std::string resolved_option(const AVOutputFormat& format, const std::string& key, int& type)
{
    for (const AVClass* option_class : {avformat_get_class(), format.priv_class})
    {
        if (!option_class)
            continue;
        const AVOption* found = find_class_option(option_class, key);
        if (!found || found->type == AV_OPT_TYPE_CONST)
            continue;
        type = found->type;
        return first_option_name(option_class, *found);
    }
    return std::string();
}

// The options as the output's muxer resolves them: (first name, value).
Options resolved_options(const AVOutputFormat& format, const Options& options)
{
    Options resolved;
    for (const auto& [key, value] : options)
    {
        int type = 0;
        const std::string name = resolved_option(format, key, type);
        if (!name.empty())
            resolved[name] = value;
    }
    return resolved;
}

// "key=value:key=value", as FFmpeg reads a dictionary option.
Options dictionary_of(const std::string& text)
{
    Options options;
    AVDictionary* dictionary = nullptr;
    av_dict_parse_string(&dictionary, text.c_str(), "=", ":", 0);
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
        options[entry->key] = entry->value;
    av_dict_free(&dictionary);
    return options;
}

std::optional<std::string> refuse_existing(const fs::path& path)
{
    std::error_code error;
    if (fs::symlink_status(path, error).type() == fs::file_type::not_found)
        return std::nullopt;
    return keldo::format("'%s' exists: the output would overwrite it.", log::client_text(path.string()))
        .str();
}

std::optional<std::string> refuse_address(const std::string& address, Output_check check, bool claimed,
                                          int depth);

// The files of a numbered-name pattern (or of one name), in a folder that
// the pattern names literally.
std::optional<std::string> refuse_numbered_names(const std::string& address, bool literal, Output_check check,
                                                 int depth)
{
    if (!Output_format_context::is_file_address(address))
        return refuse_address(address, check, true, depth);
    const fs::path path = wide_path_of_utf8(Output_format_context::file_path_of(address));
    if (literal)
        return check == Output_check::names ? refuse_existing(path) : std::nullopt;
    const std::string folder = path.parent_path().string();
    if (has_number_field(pattern_pieces(folder)))
        return keldo::format("Numbered names in the folder part of '%s' cannot be checked.",
                             log::client_text(address))
            .str();
    if (check == Output_check::kinds)
        return std::nullopt;
    const std::string name = path.filename().string();
    const auto pieces = pattern_pieces(name);
    if (!has_number_field(pieces))
        return refuse_existing(path);
    std::error_code error;
    const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error))
        if (match_from(pieces, 0, entry->path().filename().string(), 0))
            return refuse_existing(entry->path());
    return std::nullopt;
}

// The legs of a tee ("[options]address" joined by '|'), with their options
// ("key=value" joined by ':').
std::vector<std::pair<Options, std::string>> tee_legs(const std::string& address)
{
    std::vector<std::pair<Options, std::string>> legs;
    const char* text = address.c_str();
    while (*text)
    {
        char* leg = av_get_token(&text, "|");
        if (!leg)
            break;
        std::string piece(leg);
        av_free(leg);
        if (*text == '|')
            ++text;
        Options options;
        if (!piece.empty() && piece[0] == '[')
        {
            const auto close = piece.find(']');
            if (close != std::string::npos)
            {
                options = dictionary_of(piece.substr(1, close - 1));
                piece = piece.substr(close + 1);
            }
        }
        legs.emplace_back(std::move(options), std::move(piece));
    }
    return legs;
}

std::optional<std::string> refuse_output(const AVOutputFormat& format, const std::string& address,
                                         const Options& options, Output_check check, bool claimed, int depth);

std::optional<std::string> refuse_tee_legs(const std::string& address, Output_check check, bool as_muxer,
                                           int depth)
{
    if (depth >= deepest_nesting)
        return keldo::format("Output '%s' nests tee legs too deeply.", log::client_text(address)).str();
    for (const auto& [options, leg] : tee_legs(address))
    {
        // A leg through the fifo muxer would hand these to the leg's muxer unseen.
        if (options.count("fifo_options"))
            return std::string(
                "Option 'fifo_options' of a tee leg is refused: its options cannot be checked.");
        std::optional<std::string> refusal;
        if (as_muxer)
        {
            const auto named = options.find("f");
            const AVOutputFormat* format = named != options.end()
                                               ? av_guess_format(named->second.c_str(), nullptr, nullptr)
                                               : av_guess_format(nullptr, leg.c_str(), nullptr);
            // A leg without a format fails to open: it writes nothing.
            if (format)
                refusal = refuse_output(*format, leg, options, check, false, depth + 1);
        }
        else
            refusal = refuse_address(leg, check, false, depth + 1);
        if (refusal)
            return refusal;
    }
    return std::nullopt;
}

// An address written through FFmpeg's I/O: a file (checked unless its
// writer claims a free name for it), the legs of the tee protocol, or a
// network address.
std::optional<std::string> refuse_address(const std::string& address, Output_check check, bool claimed,
                                          int depth)
{
    const char* found = avio_find_protocol_name(address.c_str());
    const std::string protocol = found ? found : "";
    if (protocol == "file")
    {
        if (claimed || check == Output_check::kinds)
            return std::nullopt;
        return refuse_existing(wide_path_of_utf8(Output_format_context::file_path_of(address)));
    }
    if (protocol == "tee")
        return refuse_tee_legs(address.substr(address.find(':') + 1), check, false, depth);
    // Protocols that write into the address they wrap, or into standard output.
    for (const char* nesting : {"md5", "crypto", "pipe"})
        if (protocol == nesting)
            return keldo::format("Protocol '%s' writes into files that cannot be checked.", protocol).str();
    return std::nullopt;
}

bool is_output_device(const AVOutputFormat& format)
{
    if (!format.priv_class)
        return false;
    const AVClassCategory category = format.priv_class->category;
    return category == AV_CLASS_CATEGORY_DEVICE_VIDEO_OUTPUT ||
           category == AV_CLASS_CATEGORY_DEVICE_AUDIO_OUTPUT || category == AV_CLASS_CATEGORY_DEVICE_OUTPUT;
}

// The format that the segment muxer writes each segment with: the one it
// names, or else the one the address suggests.
const AVOutputFormat* segment_format_of(const std::string& address, const Options& resolved)
{
    const auto named = resolved.find("segment_format");
    return named != resolved.end() ? av_guess_format(named->second.c_str(), nullptr, nullptr)
                                   : av_guess_format(nullptr, address.c_str(), nullptr);
}

// Every text option of the output as its muxer resolves it: a file it names
// is checked as the output is, a nested format or nested options are checked
// as the output's own, plain texts pass, any other text option is refused.
std::optional<std::string> refuse_option_texts(const AVOutputFormat& format, const std::string& address,
                                               const Options& options, Output_check check, int depth)
{
    if (depth >= deepest_nesting)
        return keldo::format("Options of output '%s' nest too deeply.", log::client_text(address)).str();
    const Options resolved = resolved_options(format, options);
    for (const auto& [key, value] : options)
    {
        int type = 0;
        const std::string name = resolved_option(format, key, type);
        if (name.empty() ||
            (type != AV_OPT_TYPE_STRING && type != AV_OPT_TYPE_DICT && type != AV_OPT_TYPE_BINARY) ||
            plain_text_options.count(name))
            continue;
        if (written_file_options.count(name))
        {
            if (auto refusal = refuse_address(value, check, false, depth + 1))
                return refusal;
            continue;
        }
        // The segments' format is checked with the segment muxer itself.
        if (name == "segment_format")
            continue;
        if (name == "segment_format_options")
        {
            if (const AVOutputFormat* segments = segment_format_of(address, resolved))
                if (auto refusal =
                        refuse_option_texts(*segments, address, dictionary_of(value), check, depth + 1))
                    return refusal;
            continue;
        }
        return keldo::format(
                   "Option '%s' of format '%s' is refused: it is not among the options that an output "
                   "may pass to its muxer.",
                   key, format.name)
            .str();
    }
    return std::nullopt;
}

std::optional<std::string> refuse_output(const AVOutputFormat& format, const std::string& address,
                                         const Options& options, Output_check check, bool claimed, int depth)
{
    if (auto refusal = refuse_option_texts(format, address, options, check, depth))
        return refusal;
    if (!(format.flags & AVFMT_NOFILE))
        return refuse_address(address, check, claimed, depth);
    const std::string name = format.name;
    if (name == "image2" || name == "segment" || name.compare(0, 15, "stream_segment,") == 0)
    {
        const Options resolved = resolved_options(format, options);
        if (is_on(resolved, "strftime"))
            return keldo::format(
                       "Format '%s' names its files by the clock (strftime): they cannot be checked.", name)
                .str();
        const bool literal = name == "image2" && is_on(resolved, "update");
        if (auto refusal = refuse_numbered_names(address, literal, check, depth))
            return refusal;
        // Segments are written by a muxer that writes into the file given to
        // it; one that names files of its own could not be checked. (Without
        // a format to write with, the segment muxer fails to open.)
        const AVOutputFormat* segments = name == "image2" ? nullptr : segment_format_of(address, resolved);
        if (segments && (segments->flags & AVFMT_NOFILE))
            return keldo::format("Format '%s' of the segments writes files whose names cannot be checked.",
                                 segments->name)
                .str();
        return std::nullopt;
    }
    if (name == "tee")
        return refuse_tee_legs(address, check, true, depth);
    if (name == "null" || name == "rtsp" || name == "sap" || is_output_device(format))
        return std::nullopt;
    return keldo::format("Format '%s' writes files whose names cannot be checked.", name).str();
}

} // namespace

std::optional<std::string> refuse_overwriting_output(const AVOutputFormat& format, const std::string& address,
                                                     const std::string& options, Output_check check)
{
    Options settings;
    for (const auto& [key, value] : parse_options(options))
        settings[key] = value;
    return refuse_output(format, address, settings, check, true, 0);
}

bool matches_numbered_name(const std::string& pattern, const std::string& name)
{
    return match_from(pattern_pieces(pattern), 0, name, 0);
}

} // namespace keldo::ext::ffmpeg
