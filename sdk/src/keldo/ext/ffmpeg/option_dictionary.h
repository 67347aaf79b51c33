// Option texts as FFmpeg's dictionaries hold them, for the guards that check
// client text before FFmpeg reads it. A dictionary keeps one entry per key,
// keys compared without regard to case, so that of a key given twice in any
// letters only one reaches FFmpeg: a guard cannot tell which and refuses it.
// A dictionary nested in an option's value is read with FFmpeg's own
// tokenizer, so that the guard sees the keys and values FFmpeg will see.
#pragma once

#include "keldo/ext/ffmpeg/option_strings.h"

#include <optional>
#include <string>

namespace keldo::ext::ffmpeg
{

// The refusal when a key occurs twice among the pairs as FFmpeg compares
// dictionary keys (ASCII letters without regard to case). A pair repeated
// in the same letters with the same value reads the same whichever entry
// FFmpeg keeps, and passes.
std::optional<std::string> refuse_repeated_keys(const Option_pairs& pairs);

// The pairs of a dictionary text ("key=value:key=value" in FFmpeg's quoting)
// in text order, repeats kept, as av_dict_parse_string reads them; none when
// FFmpeg refuses the text (an option set from it fails).
std::optional<Option_pairs> read_dictionary_text(const std::string& text);

// The value that FFmpeg's dictionary of the pairs holds for the key (keys
// compared without regard to case, a later pair replacing an earlier one),
// or null.
const std::string* dictionary_value(const Option_pairs& pairs, const std::string& key);

// What makes an expression in the text cost without bound, as FFmpeg's
// evaluator would read it: "calls 'while', a loop without bound" for a call
// of its one loop without a bound, "nests 'root' in the argument of 'root',
// a search whose tries multiply at each level" for a root search inside
// another's argument; none when neither is in it. FFmpeg evaluates every
// numeric option's value as an expression (as it does a filter's
// expression options), so that such a value never ends its setting. (An
// options text's commas split any call: the values that FFmpeg's own
// tokenizer reads, in graphs, tee legs and nested dictionaries, are the
// ones that can hold one.)
std::optional<std::string> unbounded_expression(const std::string& text);

// The refusal naming the first pair whose value is an unbounded expression.
std::optional<std::string> refuse_unbounded_loops(const Option_pairs& pairs);

} // namespace keldo::ext::ffmpeg
