/*
 * Splits typed option text into key/value pairs by two passes of one splitter, writes such text
 * piece by piece, and looks options up in FFmpeg's class tables.
 */
#include "keldo/ext/ffmpeg/option_strings.h"

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"

extern "C"
{
#include <libavutil/opt.h>
}

#include <cctype>

namespace keldo::ext::ffmpeg
{
namespace
{
// Every piece between separators, empty ones included.
std::vector<std::string> split(const std::string& text, const char* separators)
{
    std::vector<std::string> pieces;
    std::string::size_type begin = 0;
    for (;;)
    {
        const auto end = text.find_first_of(separators, begin);
        pieces.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            return pieces;
        begin = end + 1;
    }
}

Option_pairs valid_pairs(const std::string& text, const char* pair_separators, const char* value_separators)
{
    Option_pairs pairs;
    for (const auto& piece : split(text, pair_separators))
    {
        if (piece.empty())
            continue;
        // Empty parts count: "crf=" gives a pair with an empty value, while "b:v=2M" gives three
        // parts and is dropped whole.
        auto parts = split(piece, value_separators);
        if (parts.size() == 2)
            pairs.emplace_back(std::move(parts[0]), std::move(parts[1]));
    }
    return pairs;
}
} // namespace

Option_pairs parse_options(const std::string& text)
{
    return valid_pairs(text, " ,", ":=");
}

Option_pairs parse_query_options(const std::string& text)
{
    return valid_pairs(text, "&", ";");
}

void parse_options_to_dictionary(const std::string& text, AVDictionary** dictionary)
{
    for (const auto& [key, value] : parse_options(text))
        av_dict_set(dictionary, key.c_str(), value.c_str(), 0);
}

std::string option_word(const std::string& word)
{
    // The leading blank parts the word from the text before it; at the start of a text it only
    // makes an empty piece, which parsing skips.
    return " " + word;
}

std::string option_pair(const std::string& key, const std::string& value)
{
    // Nothing is escaped: a key or value holding a blank, comma, ':' or '=' does not come back
    // from parse_options as this pair.
    return " " + key + ":" + value;
}

const AVOption* find_class_option(const AVClass* option_class, const std::string& name, const char* unit)
{
    // The fake-object flag lets the address of the class pointer stand in for an instance, so no
    // context has to be allocated.
    return av_opt_find(&option_class, name.c_str(), unit, 0, AV_OPT_SEARCH_FAKE_OBJ);
}

const char* first_option_name(const AVClass* option_class, const AVOption& option)
{
    // Aliases share the offset of their field; named constants set no field, so their offsets must
    // not match.
    for (const AVOption* other = nullptr; (other = av_opt_next(&option_class, other));)
        if (other->type != AV_OPT_TYPE_CONST && other->offset == option.offset)
            return other->name;
    return option.name;
}

std::string escaped_token(const std::string& text)
{
    std::string escaped;
    for (const char c : text)
    {
        // The cast keeps bytes above 127 from reaching isalnum as negative values, which is
        // undefined.
        if (!std::isalnum(static_cast<unsigned char>(c)))
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace keldo::ext::ffmpeg
