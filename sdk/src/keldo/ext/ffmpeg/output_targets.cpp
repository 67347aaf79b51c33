#include "keldo/ext/ffmpeg/output_targets.h"

#include "keldo/ext/ffmpeg/option_dictionary.h"
#include "keldo/ext/ffmpeg/option_strings.h"
#include "keldo/ext/ffmpeg/output_format_context.h"
#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/log/client_text.h"
#include "keldo/message_text.h"
#include "keldo/util/rec/recording_file_claim.h"

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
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

// A file that an output writes: one name, or a numbered-name pattern, in
// the folder that its text names.
struct Written_file
{
    fs::path folder;
    std::vector<Pattern_piece> name;
    // The name as the output gives it, folder included, for messages.
    std::string text;
    // Opened by FFmpeg's file protocol with the header (the address of a
    // muxer that writes into one file): its claim creates it.
    bool opened_with_header = false;
    // The address of the output itself, which its writer claims: not
    // checked by refuse_overwriting_output.
    bool claimed = false;
};

// What reading an output finds: every file it writes.
struct Walk
{
    std::vector<Written_file> files;
};

Written_file literal_file(const std::string& text, bool opened_with_header, bool claimed)
{
    const fs::path path = wide_path_of_utf8(text);
    return {path.parent_path(), {{path.filename().string()}}, text, opened_with_header, claimed};
}

fs::path folder_to_list(const fs::path& folder)
{
    return folder.empty() ? fs::path(".") : folder;
}

bool is_pattern(const Written_file& file)
{
    return has_number_field(file.name);
}

// The first existing file that the written file would be; none when it
// would write no existing file.
std::optional<fs::path> existing_file(const Written_file& file)
{
    std::error_code error;
    if (!is_pattern(file))
    {
        const fs::path path = file.folder / wide_path_of_utf8(file.name.front().literal);
        if (fs::symlink_status(path, error).type() == fs::file_type::not_found)
            return std::nullopt;
        return path;
    }
    for (fs::directory_iterator entry(folder_to_list(file.folder), error), end; !error && entry != end;
         entry.increment(error))
        if (match_from(file.name, 0, entry->path().filename().string(), 0))
            return entry->path();
    return std::nullopt;
}

std::optional<std::string> refuse_existing(const fs::path& path)
{
    return keldo::format("'%s' exists: the output would overwrite it.", log::client_text(path.string()))
        .str();
}

std::optional<std::string> refuse_address(const std::string& address, Walk& walk, bool claimed,
                                          bool opened_with_header, int depth);

// The files of a numbered-name pattern (or of one name), read as FFmpeg
// reads the whole address before it opens it: the folder is the one the
// expanded text names, and it must hold no number field. A `literal` name
// is written as it is given; so is an image sequence's name without a
// number field (`literal_without_field`), whose one picture FFmpeg writes
// under the unexpanded text.
std::optional<std::string> refuse_numbered_names(const std::string& address, bool literal,
                                                 bool literal_without_field, bool multiple, Walk& walk,
                                                 int depth)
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
        return refuse_address(address, walk, true, false, depth);
    }
    const std::string text = Output_format_context::file_path_of(address);
    if (literal)
    {
        walk.files.push_back(literal_file(text, false, false));
        return std::nullopt;
    }
    const auto pieces = pattern_pieces(text, multiple);
    if (!pieces)
        return keldo::format("'%s' cannot be read as a numbered name as FFmpeg reads it.",
                             log::client_text(address))
            .str();
    if (literal_without_field && !has_number_field(*pieces))
    {
        walk.files.push_back(literal_file(text, false, false));
        return std::nullopt;
    }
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
    if (!has_number_field(name))
    {
        // One name: the expanded text.
        std::string literal_name;
        for (const auto& piece : name)
            literal_name += piece.literal;
        name = {{literal_name}};
    }
    walk.files.push_back({wide_path_of_utf8(folder), std::move(name), text});
    return std::nullopt;
}

// The other files that the image muxer writes for each of its names: the
// planes after the first, under the name with its last letter changed, of
// a name ending in ".y" (FFmpeg reads the last '.' of the whole address),
// and, when it writes atomically, each name with ".tmp" first.
void add_picture_files(const std::string& address, bool atomic, std::size_t first, Walk& walk)
{
    const auto dot = address.rfind('.');
    const bool planes = dot != std::string::npos && av_strcasecmp(address.c_str() + dot + 1, "y") == 0;
    const std::size_t named = walk.files.size();
    for (std::size_t i = first; i < named; ++i)
    {
        const Written_file file = walk.files[i];
        std::vector<Written_file> variants{file};
        if (planes && !file.name.empty() && file.name.back().digits < 0 && !file.name.back().literal.empty())
            for (const char plane : {'U', 'V', 'A'})
            {
                Written_file other = file;
                other.name.back().literal.back() = plane;
                other.text.back() = plane;
                variants.push_back(std::move(other));
            }
        for (std::size_t v = 0; v < variants.size(); ++v)
        {
            if (v > 0)
                walk.files.push_back(variants[v]);
            if (atomic)
            {
                Written_file temporary = variants[v];
                if (temporary.name.back().digits < 0)
                    temporary.name.back().literal += ".tmp";
                else
                    temporary.name.push_back({".tmp"});
                temporary.text += ".tmp";
                walk.files.push_back(std::move(temporary));
            }
        }
    }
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

// The legs written again, each value and each leg in FFmpeg's escaping.
std::string joined_tee_legs(const std::vector<Tee_leg>& legs)
{
    std::string joined;
    for (const auto& leg : legs)
    {
        std::string text = "[";
        for (const auto& [key, value] : leg.options)
            text += (text.size() > 1 ? ":" : "") + key + "=" + escaped_token(value);
        text += "]" + leg.address;
        joined += (joined.empty() ? "" : "|") + escaped_token(text);
    }
    return joined;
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
                                         const Options& options, Walk& walk, bool claimed, int depth);

std::optional<std::string> refuse_tee_legs(const std::string& address, Walk& walk, bool as_muxer,
                                           bool opened_with_header, int depth)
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
                refusal = refuse_output(*format, leg.address, options, walk, false, depth + 1);
        }
        else
            refusal = refuse_address(leg.address, walk, false, opened_with_header, depth + 1);
        if (refusal)
            return refusal;
    }
    return std::nullopt;
}

// An address written through FFmpeg's I/O: a file, the legs of the tee
// protocol, or a network address.
std::optional<std::string> refuse_address(const std::string& address, Walk& walk, bool claimed,
                                          bool opened_with_header, int depth)
{
    const char* found = avio_find_protocol_name(address.c_str());
    const std::string protocol = found ? found : "";
    if (protocol == "file")
    {
        walk.files.push_back(
            literal_file(Output_format_context::file_path_of(address), opened_with_header, claimed));
        return std::nullopt;
    }
    if (protocol == "tee")
        return refuse_tee_legs(address.substr(address.find(':') + 1), walk, false, opened_with_header, depth);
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
                                               const Options& options, Walk& walk, int depth)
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
            if (auto refusal = refuse_address(value, walk, false, false, depth + 1))
                return refusal;
            // A list that the muxer writes anew after each segment is
            // written to "<list>.tmp" first, then renamed.
            if (name == "segment_list")
                if (auto refusal = refuse_address(value + ".tmp", walk, false, false, depth + 1))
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
            {
                // The segments' own options name no file of theirs that counts here.
                Walk nested_walk;
                if (auto refusal = refuse_option_texts(*segments, address, nested, nested_walk, depth + 1))
                    return refusal;
                walk.files.insert(walk.files.end(), nested_walk.files.begin(), nested_walk.files.end());
            }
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
                                         const Options& options, Walk& walk, bool claimed, int depth)
{
    if (auto refusal = refuse_option_texts(format, address, options, walk, depth))
        return refusal;
    if (!(format.flags & AVFMT_NOFILE))
        return refuse_address(address, walk, claimed, true, depth);
    const std::string name = format.name;
    if (name == "image2" || name == "segment" || name.compare(0, 15, "stream_segment,") == 0)
    {
        const Options resolved = resolved_options(format, options);
        if (is_on(resolved, "strftime"))
            return keldo::format(
                       "Format '%s' names its files by the clock (strftime): they cannot be checked.", name)
                .str();
        const bool pictures = name == "image2";
        const bool literal = pictures && is_on(resolved, "update");
        const std::size_t first = walk.files.size();
        // The image muxer numbers every field of its pattern, the segment
        // muxer only one.
        if (auto refusal = refuse_numbered_names(address, literal, pictures, pictures, walk, depth))
            return refusal;
        if (pictures)
            add_picture_files(address, is_on(resolved, "atomic_writing"), first, walk);
        // Segments are written by a muxer that writes into the file given to
        // it; one that names files of its own could not be checked. (Without
        // a format to write with, the segment muxer fails to open.)
        const AVOutputFormat* segments = pictures ? nullptr : segment_format_of(address, resolved);
        if (segments && (segments->flags & AVFMT_NOFILE))
            return keldo::format("Format '%s' of the segments writes files whose names cannot be checked.",
                                 segments->name)
                .str();
        return std::nullopt;
    }
    if (name == "tee")
        return refuse_tee_legs(address, walk, true, true, depth);
    if (name == "null" || name == "rtsp" || name == "sap" || is_output_device(format))
        return std::nullopt;
    return keldo::format("Format '%s' writes files whose names cannot be checked.", name).str();
}

// Every file of the output, or the reason it is refused whatever exists.
std::optional<std::string> read_written_files(const AVOutputFormat& format, const std::string& address,
                                              const Option_pairs& options, Walk& walk)
{
    Options settings;
    if (auto refusal = read_options(options, settings))
        return refusal;
    return refuse_output(format, address, settings, walk, true, 0);
}

// Each name of an output handed to a change with its depth: the output's
// address at 0, the legs of a tee one deeper, and the files that options
// name one deeper than the output whose options they are.
using Name_change = std::function<std::optional<std::string>(std::string& name, int depth)>;

std::optional<std::string> change_output_names(const AVOutputFormat& format, std::string& address,
                                               Option_pairs& options, const Name_change& change, int depth);

std::optional<std::string> change_tee_legs(std::string& address, const Name_change& change, int depth)
{
    if (depth >= deepest_nesting)
        return keldo::format("Output '%s' nests tee legs too deeply.", log::client_text(address)).str();
    auto legs = read_tee_legs(address);
    if (!legs)
        return keldo::format("The tee legs of '%s' cannot be read as FFmpeg reads them.",
                             log::client_text(address))
            .str();
    for (auto& leg : *legs)
    {
        Option_pairs own;
        Option_pairs passed;
        for (const auto& pair : leg.options)
            (is_tee_key(pair.first) ? own : passed).push_back(pair);
        // A leg without a format fails to open; its address is changed all the same.
        const AVOutputFormat* format = leg_format(leg);
        if (auto refusal = format ? change_output_names(*format, leg.address, passed, change, depth + 1)
                                  : change(leg.address, depth + 1))
            return refusal;
        own.insert(own.end(), passed.begin(), passed.end());
        leg.options = std::move(own);
    }
    address = joined_tee_legs(*legs);
    return std::nullopt;
}

std::optional<std::string> change_output_names(const AVOutputFormat& format, std::string& address,
                                               Option_pairs& options, const Name_change& change, int depth)
{
    for (auto& [key, value] : options)
    {
        int type = 0;
        if (written_file_options.count(resolved_option(format, key, type)))
            if (auto refusal = change(value, depth + 1))
                return refusal;
    }
    if (std::strcmp(format.name, "tee") == 0)
        return change_tee_legs(address, change, depth);
    return change(address, depth);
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

// The path of a file address changed, its "file:" kept; each leg of the tee
// protocol changed the same way; a network address stays as it is.
void rename_address(std::string& address, const std::function<std::string(const std::string&)>& rename,
                    int depth)
{
    if (Output_format_context::is_file_address(address))
    {
        const bool url = address.compare(0, 5, "file:") == 0;
        address = (url ? "file:" : "") + rename(Output_format_context::file_path_of(address));
        return;
    }
    const char* found = avio_find_protocol_name(address.c_str());
    if (!found || std::strcmp(found, "tee") != 0 || depth >= deepest_nesting)
        return;
    const auto colon = address.find(':');
    auto legs = read_tee_legs(address.substr(colon + 1));
    if (!legs)
        return;
    for (auto& leg : *legs)
        rename_address(leg.address, rename, depth + 1);
    address = address.substr(0, colon + 1) + joined_tee_legs(*legs);
}

// A folder as the claims compare it: its links resolved as far as it exists.
fs::path claim_folder(const fs::path& folder)
{
    std::error_code error;
    auto path = fs::weakly_canonical(folder_to_list(folder), error);
    if (error)
        path = fs::absolute(folder_to_list(folder), error).lexically_normal();
    return path;
}

// A pattern as a row of characters, digits and runs of any more digits.
struct Name_token
{
    char c = 0;
    // 0: the character c, 1: one digit, 2: any number of digits.
    int kind = 0;
};

std::vector<Name_token> name_tokens(const std::vector<Pattern_piece>& pieces)
{
    std::vector<Name_token> tokens;
    for (const auto& piece : pieces)
    {
        if (piece.digits < 0)
        {
            for (const char c : piece.literal)
                tokens.push_back({c, 0});
            continue;
        }
        for (int i = 0; i < piece.digits; ++i)
            tokens.push_back({0, 1});
        tokens.push_back({0, 2});
    }
    return tokens;
}

bool tokens_meet(const Name_token& a, const Name_token& b)
{
    if (a.kind == 0 && b.kind == 0)
        return a.c == b.c;
    if (a.kind == 0)
        return std::isdigit(static_cast<unsigned char>(a.c)) != 0;
    if (b.kind == 0)
        return std::isdigit(static_cast<unsigned char>(b.c)) != 0;
    return true;
}

// Whether one file name could be a name of both patterns: a walk over the
// pairs of positions in both (names and patterns are short).
bool names_meet(const std::vector<Pattern_piece>& first, const std::vector<Pattern_piece>& second)
{
    const auto a = name_tokens(first);
    const auto b = name_tokens(second);
    const std::size_t width = b.size() + 1;
    std::vector<bool> seen((a.size() + 1) * width, false);
    std::vector<std::pair<std::size_t, std::size_t>> open{{0, 0}};
    seen[0] = true;
    const auto visit = [&](std::size_t i, std::size_t j)
    {
        if (!seen[i * width + j])
        {
            seen[i * width + j] = true;
            open.emplace_back(i, j);
        }
    };
    while (!open.empty())
    {
        const auto [i, j] = open.back();
        open.pop_back();
        if (i == a.size() && j == b.size())
            return true;
        // A run of digits may end here.
        if (i < a.size() && a[i].kind == 2)
            visit(i + 1, j);
        if (j < b.size() && b[j].kind == 2)
            visit(i, j + 1);
        if (i < a.size() && j < b.size() && tokens_meet(a[i], b[j]))
            visit(a[i].kind == 2 ? i : i + 1, b[j].kind == 2 ? j : j + 1);
    }
    return false;
}

// A name that a claim holds.
struct Held_name
{
    fs::path folder;
    std::vector<Pattern_piece> name;
    std::string text;
};

// The names that the outputs of the process hold, under one lock.
struct Output_claims
{
    std::mutex mutex;
    std::map<std::uint64_t, std::vector<Held_name>> held;
    std::uint64_t next = 1;
};

// Never destroyed: a writer may let its claim go while the process exits.
Output_claims& output_claims()
{
    static auto* claims = new Output_claims;
    return *claims;
}

// Candidates tried before a claim gives up.
constexpr unsigned candidate_limit = 1000;

} // namespace

std::optional<std::string> place_output_in_folder(const AVOutputFormat& format, std::string& address,
                                                  Option_pairs& options, const std::filesystem::path& folder)
{
    return change_output_names(
        format, address, options,
        [&](std::string& name, int depth) -> std::optional<std::string>
        {
            // The output itself, a name without a folder, is a file of
            // the folder whatever it reads like.
            if (depth > 0)
                return place_name(name, folder);
            name = (folder / wide_path_of_utf8(name)).string();
            return std::nullopt;
        },
        0);
}

std::optional<std::string> rename_output_files(const AVOutputFormat& format, std::string& address,
                                               Option_pairs& options,
                                               const std::function<std::string(const std::string&)>& rename)
{
    return change_output_names(
        format, address, options,
        [&](std::string& name, int depth) -> std::optional<std::string>
        {
            rename_address(name, rename, depth);
            return std::nullopt;
        },
        0);
}

std::string numbered_candidate(const std::string& wanted, const std::string& stamp, unsigned n)
{
    if (n == 0)
        return wanted;
    // Named as the recording writers name a second writer's files.
    const fs::path path = wide_path_of_utf8(wanted);
    return keldo::util::rec::numbered_stem(path.parent_path() / path.stem(), stamp, n).string() +
           path.extension().string();
}

Claimed_output::Claimed_output(Claimed_output&& other) noexcept
    : address_(std::move(other.address_)), options_(std::move(other.options_)),
      conflict_(std::move(other.conflict_)), created_(std::move(other.created_)), id_(other.id_)
{
    other.id_ = 0;
}

Claimed_output& Claimed_output::operator=(Claimed_output&& other) noexcept
{
    if (this != &other)
    {
        release();
        address_ = std::move(other.address_);
        options_ = std::move(other.options_);
        conflict_ = std::move(other.conflict_);
        created_ = std::move(other.created_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

Claimed_output::~Claimed_output()
{
    release();
}

void Claimed_output::release()
{
    if (id_ == 0)
        return;
    auto& claims = output_claims();
    const std::lock_guard<std::mutex> lock(claims.mutex);
    claims.held.erase(id_);
    id_ = 0;
}

void Claimed_output::remove_created_files()
{
    for (const auto& path : created_)
    {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    created_.clear();
}

std::variant<Claimed_output, Unclaimed_output> claim_output_files(const AVOutputFormat& format,
                                                                  const std::string& address,
                                                                  const Option_pairs& options,
                                                                  const std::string& stamp)
{
    auto& claims = output_claims();
    const std::lock_guard<std::mutex> lock(claims.mutex);
    std::string conflict;
    std::optional<std::pair<std::string, Option_pairs>> previous;
    for (unsigned n = 0; n < candidate_limit; ++n)
    {
        std::string candidate = address;
        Option_pairs candidate_options = options;
        if (auto refusal = rename_output_files(format, candidate, candidate_options,
                                               [&](const std::string& name)
                                               { return numbered_candidate(name, stamp, n); }))
            return Unclaimed_output{*refusal};
        // Names that no candidate changes (none, or the legs of a network
        // address) cannot be freed by another.
        if (previous && previous->first == candidate && previous->second == candidate_options)
            break;
        previous.emplace(candidate, candidate_options);
        Walk walk;
        if (auto refusal = read_written_files(format, candidate, candidate_options, walk))
            return Unclaimed_output{*refusal};
        std::vector<Held_name> names;
        std::optional<std::string> taken;
        for (const auto& file : walk.files)
        {
            Held_name name{claim_folder(file.folder), file.name, file.text};
            for (const auto& [id, held] : claims.held)
                for (const auto& other : held)
                    if (!taken && other.folder == name.folder && names_meet(other.name, name.name))
                        taken = keldo::format("'%s' is being written", log::client_text(other.text)).str();
            if (!taken)
                if (const auto existing = existing_file(file))
                    taken = keldo::format("'%s' exists", log::client_text(existing->string())).str();
            if (taken)
                break;
            names.push_back(std::move(name));
        }
        // The files that FFmpeg opens with the header, created here so that
        // no one else opens them before.
        Claimed_output claim;
        for (const auto& file : walk.files)
        {
            if (taken || !file.opened_with_header)
                continue;
            const fs::path path = file.folder / wide_path_of_utf8(file.name.front().literal);
            const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (descriptor >= 0)
            {
                ::close(descriptor);
                claim.created_.push_back(path);
                continue;
            }
            const int error = errno;
            claim.remove_created_files();
            if (error != EEXIST)
                return Unclaimed_output{"Could not open output: " + candidate, AVERROR(error)};
            taken = keldo::format("'%s' exists", log::client_text(path.string())).str();
        }
        if (taken)
        {
            if (conflict.empty())
                conflict = *taken;
            continue;
        }
        claim.address_ = std::move(candidate);
        claim.options_ = std::move(candidate_options);
        claim.conflict_ = n > 0 ? conflict : std::string();
        claim.id_ = claims.next++;
        claims.held.emplace(claim.id_, std::move(names));
        return claim;
    }
    return Unclaimed_output{
        keldo::format("No free names for output '%s': %s.", log::client_text(address), conflict).str()};
}

std::optional<std::string> refuse_overwriting_output(const AVOutputFormat& format, const std::string& address,
                                                     const std::string& options, Output_check check)
{
    return refuse_overwriting_output(format, address, parse_options(options), check);
}

std::optional<std::string> refuse_overwriting_output(const AVOutputFormat& format, const std::string& address,
                                                     const Option_pairs& options, Output_check check)
{
    Walk walk;
    if (auto refusal = read_written_files(format, address, options, walk))
        return refusal;
    if (check == Output_check::names)
        for (const auto& file : walk.files)
            if (!file.claimed)
                if (const auto existing = existing_file(file))
                    return refuse_existing(*existing);
    return std::nullopt;
}

bool matches_numbered_name(const std::string& pattern, const std::string& name)
{
    const auto pieces = pattern_pieces(pattern, true);
    return pieces && match_from(*pieces, 0, name, 0);
}

} // namespace keldo::ext::ffmpeg
