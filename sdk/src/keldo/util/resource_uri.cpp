/*
 * Builds and checks the short URIs that name a source. build_source_query turns plain values into
 * a query, parse_resource_uri takes a text apart and throws on a scheme, path or key outside the
 * fixed sets, and resource_query_value reads single values from the parser it returned. Keys and
 * values stay escaped in the parser, so a value is unescaped only at that last step.
 */
#include "keldo/util/resource_uri.h"

#include "keldo/exception.h"
#include "keldo/util/uri_text.h"

#include <list>
#include <set>
#include <utility>

namespace keldo::util
{

namespace
{

const std::set<std::string>& resource_query_keys()
{
    static const std::set<std::string> keys = {"name", "sink", "grabber", "streams", "playback", "decoder"};
    return keys;
}

} // namespace

const std::string& keldo_uri_scheme()
{
    static const std::string scheme = "keldo";
    return scheme;
}

const std::string& pipe_uri_path()
{
    static const std::string path = "/pipe";
    return path;
}

const std::string& source_uri_path()
{
    static const std::string path = "/source";
    return path;
}

const std::string& location_uri_path()
{
    static const std::string path = "/location";
    return path;
}

const std::string& pipe_uri()
{
    // Joined on the first call, so the text does not depend on the order in which static objects
    // of different files are initialised.
    static const std::string uri = keldo_uri_scheme() + ":" + pipe_uri_path();
    return uri;
}

const std::string& location_uri()
{
    static const std::string uri = keldo_uri_scheme() + ":" + location_uri_path();
    return uri;
}

std::string build_source_query(const std::string& name, const std::string& sink, const std::string& grabber,
                               const std::string& streams, bool playback)
{
    std::list<std::pair<std::string, std::string>> parameters;
    // The list holds pointers, so an argument is copied only when it is not empty: a name, three
    // empty texts and playback give two parameters.
    for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"name", &name},
                                     {"sink", &sink},
                                     {"grabber", &grabber},
                                     {"streams", &streams}})
        if (!value->empty())
            parameters.emplace_back(key, *value);
    if (playback)
        parameters.emplace_back("playback", "true");
    return join_query_parameters(parameters);
}

Uri_parser parse_resource_uri(const std::string& text)
{
    Uri_parser parser(text);
    const std::string scheme = parser.scheme();
    if (!scheme.empty() && scheme != keldo_uri_scheme())
        throw Validation_exception(format("Invalid uri-scheme '%s'.", scheme));
    // The location path is not accepted here, so location_uri() itself would throw.
    const std::string path = parser.path();
    if (!path.empty() && path != pipe_uri_path() && path != source_uri_path())
        throw Validation_exception(format("Invalid uri-path '%s'.", path));
    const auto& keys = resource_query_keys();
    // Only keys are checked.
    for (const auto& parameter : parser.query_parameters())
        if (keys.count(parameter.first) == 0)
            throw Validation_exception(format("Invalid uri-key '%s'.", parameter.first));
    return parser;
}

std::optional<std::string> resource_query_value(const Uri_parser& parser, const std::string& key)
{
    const auto& parameters = parser.query_parameters();
    const auto found = parameters.find(escape_uri_text(key));
    // A key present with an empty value passes this test, which keeps it apart from an absent one.
    if (found == parameters.end())
        return std::nullopt;
    return unescape_uri_text(found->second);
}

} // namespace keldo::util
