// FFmpeg options as users type them: one line of key/value pairs separated
// by blanks or commas, each key and value by ':' or '='.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct AVClass;
struct AVDictionary;
struct AVOption;

namespace keldo::ext::ffmpeg
{

using Option_pairs = std::vector<std::pair<std::string, std::string>>;

// The valid pairs in text order, duplicates kept: a piece between pair
// separators that splits into exactly two parts at its key/value separators.
// Lone words, empty pieces and pieces of three or more parts are skipped.
Option_pairs parse_options(const std::string& text);
// The same with "&" between pairs and ";" between key and value.
Option_pairs parse_query_options(const std::string& text);
// Sets every valid pair in the dictionary; a later pair of a key replaces an earlier one.
void parse_options_to_dictionary(const std::string& text, AVDictionary** dictionary);

// " <word>": a switch without value, appended to an options text.
std::string option_word(const std::string& word);
// " <key>:<value>", appended to an options text.
std::string option_pair(const std::string& key, const std::string& value);

// The text as one of FFmpeg's tokens (av_get_token): every byte but letters
// and digits behind a backslash, so that the tokenizer gives it back as it
// is, whatever its delimiters.
std::string escaped_token(const std::string& text);

// The option of the class that FFmpeg sets for the name (an alias finds the
// option it stands for), as av_opt_find finds it in the class's table
// (names compared exactly); with a unit, the constant of that unit. Null
// when there is none.
const AVOption* find_class_option(const AVClass* option_class, const std::string& name,
                                  const char* unit = nullptr);
// The first name in the class's table of the field that the option sets:
// an alias is known by the option it stands for.
const char* first_option_name(const AVClass* option_class, const AVOption& option);

} // namespace keldo::ext::ffmpeg
