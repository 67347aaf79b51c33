#include "keldo/ext/ffmpeg/output_targets.h"

#include "keldo/ext/ffmpeg/option_dictionary.h"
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

// The longest name FFmpeg's pattern reader writes (its buffer of 1024
// bytes); a longer one is cut, or fails.
constexpr std::size_t longest_expanded_name = 1023;
// The most digits a number field of FFmpeg's can take (a 32-bit number).
constexpr std::size_t number_digits = 11;

// The pattern as FFmpeg's av_get_frame_filename2 reads it, the whole text
// (a folder included): '%', any digits, then '%' is a percent sign, or 'd' a
// number of at least that many digits; anything else after the '%' (the end
// of the text too) makes FFmpeg give up. None then, and for more than one
// number field where FFmpeg takes one only (`multiple` false), and for names
// that FFmpeg would cut.
std::optional<std::vector<Pattern_piece>> pattern_pieces(const std::string& pattern, bool multiple)
{
    std::vector<Pattern_piece> pieces(1);
    std::size_t length = 0;
    int fields = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i)
    {
        if (pattern[i] != '%')
        {
            pieces.back().literal += pattern[i];
            ++length;
            continue;
        }
        std::size_t end = i + 1;
        std::size_t width = 0;
        while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end])))
        {
            width = width * 10 + static_cast<std::size_t>(pattern[end++] - '0');
            if (width > longest_expanded_name)
                return std::nullopt;
        }
        if (end >= pattern.size())
            return std::nullopt;
        if (pattern[end] == '%')
        {
            pieces.back().literal += '%';
            ++length;
        }
        else if (pattern[end] == 'd')
        {
            if (++fields > 1 && !multiple)
                return std::nullopt;
            pieces.push_back({std::string(), static_cast<int>(std::max<std::size_t>(width, 1))});
            pieces.push_back({});
            length += std::max(width, number_digits);
        }
        else
            return std::nullopt;
        i = end;
    }
    if (length > longest_expanded_name)
        return std::nullopt;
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

// Pairs that FFmpeg holds in one dictionary, each key once (a key given
// twice in any letters is refused), as the options of a muxer: FFmpeg sets
// them by their exact names.
std::optional<std::string> read_options(const Option_pairs& pairs, Options& options)
{
    if (auto refusal = refuse_repeated_keys(pairs))
        return refusal;
    options.clear();
    for (const auto& [key, value] : pairs)
        options[key] = value;
    return std::nullopt;
}

// A dictionary option's text ("key=value:key=value" in FFmpeg's quoting), as
// FFmpeg reads it.
std::optional<std::string> read_dictionary_option(const std::string& key, const std::string& text,
                                                  Options& options)
{
    const auto pairs = read_dictionary_text(text);
    if (!pairs)
        return keldo::format("Option '%s' cannot be read: %s", key, log::client_text(text)).str();
    if (auto refusal = refuse_unbounded_loops(*pairs))
        return refusal;
    return read_options(*pairs, options);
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

// The files of a numbered-name pattern (or of one name), read as FFmpeg
// reads the whole address before it opens it: the folder is the one the
// expanded text names, and it must hold no number field.
std::optional<std::string> refuse_numbered_names(const std::string& address, bool literal, bool multiple,
                                                 Output_check check, int depth)
{
    if (!Output_format_context::is_file_address(address))
    {
        // The protocol gets the expanded address: the legs of tee: would be
        // numbered names too.
        const char* found = avio_find_protocol_name(address.c_str());
        if (!literal && found && std::strcmp(found, "tee") == 0)
            return keldo::format("Numbered names through protocol 'tee' cannot be checked: '%s'.",
                                 log::client_text(address))
                .str();
        return refuse_address(address, check, true, depth);
    }
    const std::string text = Output_format_context::file_path_of(address);
    if (literal)
        return check == Output_check::names ? refuse_existing(wide_path_of_utf8(text)) : std::nullopt;
    const auto pieces = pattern_pieces(text, multiple);
    if (!pieces)
        return keldo::format("'%s' cannot be read as a numbered name as FFmpeg reads it.",
                             log::client_text(address))
            .str();
    // The last '/' ends the folder; a number field before it is refused.
    std::size_t last = pieces->size();
    std::size_t slash = std::string::npos;
    for (std::size_t i = pieces->size(); i-- > 0;)
        if ((*pieces)[i].digits < 0 && (slash = (*pieces)[i].literal.rfind('/')) != std::string::npos)
        {
            last = i;
            break;
        }
    std::string folder;
    std::vector<Pattern_piece> name(1);
    for (std::size_t i = 0; i < pieces->size(); ++i)
    {
        const Pattern_piece& piece = (*pieces)[i];
        if (i > last || last == pieces->size())
            name.push_back(piece);
        else if (i < last && piece.digits >= 0)
            return keldo::format("Numbered names in the folder part of '%s' cannot be checked.",
                                 log::client_text(address))
                .str();
        else if (i < last)
            folder += piece.literal;
        else
        {
            folder += piece.literal.substr(0, slash + 1);
            name.push_back({piece.literal.substr(slash + 1)});
        }
    }
    if (check == Output_check::kinds)
        return std::nullopt;
    const fs::path directory = wide_path_of_utf8(folder.empty() ? std::string(".") : folder);
    if (!has_number_field(name))
    {
        std::string literal_name;
        for (const auto& piece : name)
            literal_name += piece.literal;
        return refuse_existing(directory / wide_path_of_utf8(literal_name));
    }
    std::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error))
        if (match_from(name, 0, entry->path().filename().string(), 0))
            return refuse_existing(entry->path());
    return std::nullopt;
}

struct Tee_leg
{
    Option_pairs options;
    std::string address;
};

// One leg ("[options]address"), read as FFmpeg's tee muxer and tee protocol
// read it: the options up to the ']' that ends them, each value one token
// of FFmpeg's (so that a quoted or escaped ']' or ':' ends nothing). None
// when FFmpeg could not read it so (its reading would run past the leg).
std::optional<Tee_leg> read_tee_leg(const std::string& piece)
{
    if (piece.empty() || piece[0] != '[')
        return Tee_leg{{}, piece};
    const char* text = piece.c_str() + 1;
    Tee_leg leg;
    if (*text != ']')
        for (;;)
        {
            char* key = nullptr;
            char* value = nullptr;
            if (av_opt_get_key_value(&text, "=", ":]", 0, &key, &value) < 0)
                return std::nullopt;
            leg.options.emplace_back(key, value);
            av_free(key);
            av_free(value);
            if (*text == ']')
                break;
            if (!*text)
                return std::nullopt;
            ++text;
        }
    leg.address = text + 1;
    return leg;
}

// The legs of a tee (legs joined by '|', each one of FFmpeg's tokens).
std::optional<std::vector<Tee_leg>> read_tee_legs(const std::string& address)
{
    std::vector<Tee_leg> legs;
    const char* text = address.c_str();
    while (*text)
    {
        char* token = av_get_token(&text, "|");
        if (!token)
            return std::nullopt;
        const std::string piece(token);
        av_free(token);
        if (*text == '|')
            ++text;
        auto leg = read_tee_leg(piece);
        if (!leg)
            return std::nullopt;
        legs.push_back(std::move(*leg));
    }
    return legs;
}

// The keys that the tee muxer takes from a leg's options for itself, by
// FFmpeg's dictionary lookup (without regard to case); "bsfs" also begins
// the keys of the leg's bitstream filters ("bsfs/v"). The rest go to the
// leg's muxer.
bool is_tee_key(const std::string& key)
{
    for (const char* own : {"f", "select", "onfail", "use_fifo", "fifo_options"})
        if (av_strcasecmp(key.c_str(), own) == 0)
            return true;
    return av_strncasecmp(key.c_str(), "bsfs", 4) == 0;
}

// The muxer of a tee leg: the one its "f" names, or else the one its
// address suggests.
const AVOutputFormat* leg_format(const Tee_leg& leg)
{
    const std::string* named = dictionary_value(leg.options, "f");
    return named ? av_guess_format(named->c_str(), nullptr, nullptr)
                 : av_guess_format(nullptr, leg.address.c_str(), nullptr);
}

std::optional<std::string> refuse_output(const AVOutputFormat& format, const std::string& address,
                                         const Options& options, Output_check check, bool claimed, int depth);

std::optional<std::string> refuse_tee_legs(const std::string& address, Output_check check, bool as_muxer,
                                           int depth)
{
    if (depth >= deepest_nesting)
        return keldo::format("Output '%s' nests tee legs too deeply.", log::client_text(address)).str();
    const auto legs = read_tee_legs(address);
    if (!legs)
        return keldo::format("The tee legs of '%s' cannot be read as FFmpeg reads them.",
                             log::client_text(address))
            .str();
    for (const auto& leg : *legs)
    {
        if (auto refusal = refuse_repeated_keys(leg.options))
            return refusal;
        if (auto refusal = refuse_unbounded_loops(leg.options))
            return refusal;
        // A leg through the fifo muxer would hand these to the leg's muxer unseen.
        for (const auto& [key, value] : leg.options)
            if (av_strcasecmp(key.c_str(), "fifo_options") == 0)
                return keldo::format("Option '%s' of a tee leg is refused: its options cannot be checked.",
                                     key)
                    .str();
        std::optional<std::string> refusal;
        if (as_muxer)
        {
            Options options;
            for (const auto& [key, value] : leg.options)
                if (!is_tee_key(key))
                    options[key] = value;
            const AVOutputFormat* format = leg_format(leg);
            // A leg without a format fails to open: it writes nothing.
            if (format)
                refusal = refuse_output(*format, leg.address, options, check, false, depth + 1);
        }
        else
            refusal = refuse_address(leg.address, check, false, depth + 1);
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
            // A list that the muxer writes anew after each segment is
            // written to "<list>.tmp" first, then renamed.
            if (name == "segment_list")
                if (auto refusal = refuse_address(value + ".tmp", check, false, depth + 1))
                    return refusal;
            continue;
        }
        // The segments' format is checked with the segment muxer itself.
        if (name == "segment_format")
            continue;
        if (name == "segment_format_options")
        {
            Options nested;
            if (auto refusal = read_dictionary_option(key, value, nested))
                return refusal;
            if (const AVOutputFormat* segments = segment_format_of(address, resolved))
                if (auto refusal = refuse_option_texts(*segments, address, nested, check, depth + 1))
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
        // The image muxer numbers every field of its pattern, the segment
        // muxer only one.
        if (auto refusal = refuse_numbered_names(address, literal, name == "image2", check, depth))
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

// A file name of the output read within the folder: a plain name (or a
// "file:" URL of one) becomes the path in the folder; an address of a
// protocol that writes no local file stays as it is. The reason when the
// name has a folder of its own or the protocol writes local files.
std::optional<std::string> place_name(std::string& name, const fs::path& folder)
{
    if (!Output_format_context::is_file_address(name))
    {
        const char* found = avio_find_protocol_name(name.c_str());
        const std::string protocol = found ? found : "";
        for (const char* local : {"tee", "md5", "crypto", "pipe"})
            if (protocol == local)
                return keldo::format("'%s' writes local files that are not in the recording's folder.",
                                     log::client_text(name))
                    .str();
        return std::nullopt;
    }
    const bool url = name.compare(0, 5, "file:") == 0;
    const std::string path = Output_format_context::file_path_of(name);
    const fs::path plain = wide_path_of_utf8(path);
    if (path.empty() || path == "." || path == ".." || plain.has_parent_path() || plain.has_root_path())
        return keldo::format("'%s' should not contain a directory path.", log::client_text(name)).str();
    name = (url ? "file:" : "") + (folder / plain).string();
    return std::nullopt;
}

// The files that the options name, each placed in the folder.
std::optional<std::string> place_option_files(const AVOutputFormat& format, Option_pairs& options,
                                              const fs::path& folder)
{
    for (auto& [key, value] : options)
    {
        int type = 0;
        if (written_file_options.count(resolved_option(format, key, type)))
            if (auto refusal = place_name(value, folder))
                return refusal;
    }
    return std::nullopt;
}

std::optional<std::string> place_output(const AVOutputFormat& format, std::string& address,
                                        Option_pairs& options, const fs::path& folder, int depth);

// Each leg's address and the files of its options in the folder; the legs
// written again, each value and each leg in FFmpeg's escaping.
std::optional<std::string> place_tee_legs(std::string& address, const fs::path& folder, int depth)
{
    if (depth >= deepest_nesting)
        return keldo::format("Output '%s' nests tee legs too deeply.", log::client_text(address)).str();
    auto legs = read_tee_legs(address);
    if (!legs)
        return keldo::format("The tee legs of '%s' cannot be read as FFmpeg reads them.",
                             log::client_text(address))
            .str();
    std::string placed;
    for (auto& leg : *legs)
    {
        Option_pairs own;
        Option_pairs passed;
        for (const auto& pair : leg.options)
            (is_tee_key(pair.first) ? own : passed).push_back(pair);
        // A leg without a format fails to open; its address is placed all the same.
        const AVOutputFormat* format = leg_format(leg);
        if (auto refusal = format ? place_output(*format, leg.address, passed, folder, depth + 1)
                                  : place_name(leg.address, folder))
            return refusal;
        std::string text = "[";
        for (const auto* pairs : {&own, &passed})
            for (const auto& [key, value] : *pairs)
                text += (text.size() > 1 ? ":" : "") + key + "=" + escaped_token(value);
        text += "]" + leg.address;
        placed += (placed.empty() ? "" : "|") + escaped_token(text);
    }
    address = placed;
    return std::nullopt;
}

std::optional<std::string> place_output(const AVOutputFormat& format, std::string& address,
                                        Option_pairs& options, const fs::path& folder, int depth)
{
    if (auto refusal = place_option_files(format, options, folder))
        return refusal;
    if (std::strcmp(format.name, "tee") == 0)
        return place_tee_legs(address, folder, depth);
    if (depth > 0)
        return place_name(address, folder);
    // The output itself, a name without a folder, is a file of the folder
    // whatever it reads like.
    address = (folder / wide_path_of_utf8(address)).string();
    return std::nullopt;
}

} // namespace

std::optional<std::string> place_output_in_folder(const AVOutputFormat& format, std::string& address,
                                                  Option_pairs& options, const std::filesystem::path& folder)
{
    return place_output(format, address, options, folder, 0);
}

std::optional<std::string> refuse_overwriting_output(const AVOutputFormat& format, const std::string& address,
                                                     const std::string& options, Output_check check)
{
    return refuse_overwriting_output(format, address, parse_options(options), check);
}

std::optional<std::string> refuse_overwriting_output(const AVOutputFormat& format, const std::string& address,
                                                     const Option_pairs& options, Output_check check)
{
    Options settings;
    if (auto refusal = read_options(options, settings))
        return refusal;
    return refuse_output(format, address, settings, check, true, 0);
}

bool matches_numbered_name(const std::string& pattern, const std::string& name)
{
    const auto pieces = pattern_pieces(pattern, true);
    return pieces && match_from(*pieces, 0, name, 0);
}

} // namespace keldo::ext::ffmpeg
