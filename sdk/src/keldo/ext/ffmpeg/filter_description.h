// The Media Filter's graph descriptions: filter specs "name;args" joined by
// "&", the preset descriptions, and the source, format and sink specs that
// complete a description for the frames of a message.
#pragma once

#include "keldo/ext/ffmpeg/filter_graph_guard.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keldo::ext::ffmpeg
{

// One filter of a graph: its FFmpeg name (also its instance name) and the
// argument text FFmpeg initialises it from.
using Filter_spec = Filter_text;

// The filter id of the graph mode.
extern const char* const filter_graph_id;

// Preset name to description, in byte order of the names. A user's argument
// text is appended to the preset's text without a separator.
const std::map<std::string, std::string>& filter_presets();

// The specs of a description: its pieces between "&" that split into exactly
// two parts at ";" (others are dropped).
std::vector<Filter_spec> parse_filter_specs(const std::string& description);

// The filter id and the argument text as the filter uses them: a preset
// becomes the graph mode with the preset text before the arguments.
struct Filter_selection
{
    std::string filter_name;
    std::string description;
};
Filter_selection resolve_filter(const std::string& filter_id, const std::string& args);

// The specs that fit the first data item's media: the buffer source, the
// format conversion to packed RGB or packed samples, the buffer sink. Empty
// names for an item that is neither video nor audio.
Filter_spec make_source_spec(const pb::container::v1::BaseType& message);
Filter_spec make_format_spec(const pb::container::v1::BaseType& message);
Filter_spec make_sink_spec(const pb::container::v1::BaseType& message);

// The graph's specs for the message's stream: the three presets given no
// arguments completed from the stream, one source spec per connected input
// in front, and (unless the description names a sink anywhere) the format
// and sink specs at the end.
std::vector<Filter_spec> complete_filter_graph(std::string description,
                                               const pb::container::v1::BaseType& message,
                                               unsigned input_count);

// None when every spec may run on frames; else the refusal (filter-graph guard).
std::optional<std::string> refuse_filter_specs(const std::vector<Filter_spec>& specs);

} // namespace keldo::ext::ffmpeg
