#include "keldo/ext/ffmpeg/option_dictionary.h"

#include "keldo/message_text.h"

extern "C"
{
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
}

#include <vector>

namespace keldo::ext::ffmpeg
{

std::optional<std::string> refuse_repeated_keys(const Option_pairs& pairs)
{
    for (std::size_t later = 1; later < pairs.size(); ++later)
        for (std::size_t earlier = 0; earlier < later; ++earlier)
        {
            const auto& [key, value] = pairs[later];
            const auto& [first_key, first_value] = pairs[earlier];
            if (av_strcasecmp(key.c_str(), first_key.c_str()) != 0 ||
                (key == first_key && value == first_value))
                continue;
            return keldo::format("Option '%s' is given twice: FFmpeg keeps one entry for '%s' and '%s', and "
                                 "the options are refused.",
                                 key, first_key, key)
                .str();
        }
    return std::nullopt;
}

std::optional<Option_pairs> read_dictionary_text(const std::string& text)
{
    // With AV_DICT_MULTIKEY the dictionary keeps every pair in text order,
    // so that the repeats FFmpeg's own reading would merge stay visible.
    AVDictionary* dictionary = nullptr;
    const int read = av_dict_parse_string(&dictionary, text.c_str(), "=", ":", AV_DICT_MULTIKEY);
    Option_pairs pairs;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
        pairs.emplace_back(entry->key, entry->value);
    av_dict_free(&dictionary);
    if (read < 0)
        return std::nullopt;
    return pairs;
}

const std::string* dictionary_value(const Option_pairs& pairs, const std::string& key)
{
    const std::string* found = nullptr;
    for (const auto& [name, value] : pairs)
        if (av_strcasecmp(name.c_str(), key.c_str()) == 0)
            found = &value;
    return found;
}

namespace
{
bool is_name_character(char c)
{
    return av_isdigit(c) || unsigned((c | 32) - 'a') < 26u || c == '_';
}

// The places where the evaluator would read a call of the function: its
// name where no letter, digit or '_' goes on after it, and a '(' after it.
std::vector<std::size_t> calls_of(const std::string& compact, const std::string& name)
{
    std::vector<std::size_t> calls;
    for (auto at = compact.find(name); at != std::string::npos; at = compact.find(name, at + 1))
    {
        const auto after = at + name.size();
        if (compact.find('(', after) == std::string::npos)
            break;
        if (!is_name_character(compact[after]))
            calls.push_back(at);
    }
    return calls;
}

// The end of the call's arguments: the ')' that closes the first '(' after
// the name, or the text's end when none does.
std::size_t end_of_call(const std::string& compact, std::size_t at)
{
    int depth = 0;
    for (auto k = compact.find('(', at); k < compact.size(); ++k)
    {
        if (compact[k] == '(')
            ++depth;
        else if (compact[k] == ')' && --depth == 0)
            return k;
    }
    return compact.size();
}
} // namespace

std::optional<std::string> unbounded_expression(const std::string& text)
{
    // The evaluator drops every blank of an expression before reading it,
    // knows a function by its name where no letter, digit or '_' goes on
    // after it, and takes its arguments from the next '(' on. Texts that are
    // no expressions (a drawtext text, say) are read the same way, as some
    // of them expand expressions too.
    std::string compact;
    for (const char c : text)
        if (!av_isspace(c))
            compact += c;
    if (!calls_of(compact, "while").empty())
        return std::string("calls 'while', a loop without bound");
    const auto roots = calls_of(compact, "root");
    for (const auto outer : roots)
    {
        const auto end = end_of_call(compact, outer);
        for (const auto inner : roots)
            if (inner > outer && inner < end)
                return std::string("nests 'root' in the argument of 'root', a search whose tries multiply "
                                   "at each level");
    }
    return std::nullopt;
}

std::optional<std::string> refuse_unbounded_loops(const Option_pairs& pairs)
{
    for (const auto& [key, value] : pairs)
        if (const auto cost = unbounded_expression(value))
            return keldo::format("Option '%s' is refused: its value %s.", key, *cost).str();
    return std::nullopt;
}

} // namespace keldo::ext::ffmpeg
