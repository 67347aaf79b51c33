// Resource URIs: what a view asks the presentation layer for, as a short URI
// whose query names the source ("name", "sink", "grabber", "streams",
// "playback", "decoder"), and the fixed URI texts of the layer's endpoints.
#pragma once

#include "keldo/util/uri_parser.h"

#include <optional>
#include <string>

namespace keldo::util
{

// "keldo", the only scheme a resource URI may name.
const std::string& keldo_uri_scheme();
// The paths of pipe, source and recording-location URIs: "/pipe", "/source", "/location".
const std::string& pipe_uri_path();
const std::string& source_uri_path();
const std::string& location_uri_path();
// "keldo:/pipe" and "keldo:/location".
const std::string& pipe_uri();
const std::string& location_uri();

// The query of a source URI: "?" and, in this order and only when not empty,
// "name", "sink", "grabber" and "streams", then "playback=true" when asked,
// every key and value escaped.
std::string build_source_query(const std::string& name, const std::string& sink, const std::string& grabber,
                               const std::string& streams, bool playback);

// Parses the text and checks it as a resource URI, in this order: a scheme
// that is neither empty nor "keldo" throws keldo::util::Validation_exception
// "Invalid uri-scheme '%s'.", a path other than empty, "/pipe" and "/source"
// "Invalid uri-path '%s'.", and the first query key (in sorted order, as
// stored, escaped) outside the six "Invalid uri-key '%s'."; a malformed
// query already throws "Invalid uri-query '%s'." in the parser.
Uri_parser parse_resource_uri(const std::string& text);

// The unescaped value of the query key (looked up by its escaped form);
// nothing when the key is absent. A stored value with a bad escape throws
// "Invalid escaped string '%s'.".
std::optional<std::string> resource_query_value(const Uri_parser& parser, const std::string& key);

} // namespace keldo::util
