/*
 * Turns a view's source URI into a Presentation_request and compares sink identities. The
 * constructor fills the request from the URI's query but leaves its selection empty. Once that is
 * filled, identity() picks the live or playback names for a mode, and the result can be scored
 * with match() or written as document keys with endpoint_keys().
 */
#include "keldo/lyr/presentation_request.h"

#include "keldo/lyr/prs/document.h"
#include "keldo/util/resource_uri.h"

namespace keldo::lyr
{

int Sink_identity::match(const Sink_identity& other) const
{
    // An empty sink or source id on either side never conflicts, but scores only when both are
    // empty. For example, {"a", "", "s"} against {"a", "g", "s"} scores 1 + 0 + 1 = 2.
    if (!sink.empty() && !other.sink.empty() && sink != other.sink)
        return -1;
    if (!source_id.empty() && !other.source_id.empty() && source_id != other.source_id)
        return -1;
    int score = 0;
    if (sink == other.sink)
        ++score;
    if (source_id == other.source_id)
        ++score;
    if (!other.streams.empty() && streams == other.streams)
        ++score;
    return score;
}

boost::property_tree::ptree Sink_identity::endpoint_keys() const
{
    boost::property_tree::ptree keys;
    if (!sink.empty())
        keys.put(prs::key(prs::Document_key::endpoint_name), sink);
    if (!source_id.empty())
        keys.put("sourceid", source_id);
    if (!streams.empty())
    {
        boost::property_tree::ptree data;
        data.put("streams", streams);
        keys.add_child("data", data);
    }
    return keys;
}

std::optional<Sink_identity> Sink_selection::identity(int mode) const
{
    if (mode == 0)
        return Sink_identity{sink, source_id, streams};
    if (mode == 1 && playback)
        return Sink_identity{playback->sink, playback->source_id, streams};
    return std::nullopt;
}

Presentation_request::Presentation_request(const std::string& source, std::optional<Sink_identity_pair> pair)
    : source_text(source)
{
    const auto parser = util::parse_resource_uri(source);
    if (const auto value = util::resource_query_value(parser, "name"))
        name = *value;
    sink = util::resource_query_value(parser, "sink").value_or(std::string());
    grabber = util::resource_query_value(parser, "grabber").value_or(std::string());
    // Only the presence of the playback key counts, not its value. The pair copies sink and
    // grabber, so both must be read first.
    if (pair)
        playback = std::move(pair);
    else if (util::resource_query_value(parser, "playback"))
        playback = Sink_identity_pair{sink, grabber};
    if (const auto value = util::resource_query_value(parser, "streams"); value && !value->empty())
        streams = *value;
    if (const auto value = util::resource_query_value(parser, "decoder"))
        decoder = *value;
}

// The reference points into the request and must not outlive it.
const std::string& source_display_name(const Presentation_request& request)
{
    return request.name.empty() ? request.source_text : request.name;
}

} // namespace keldo::lyr
