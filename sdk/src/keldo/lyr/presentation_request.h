// What a view asks the presentation layer to show, parsed from its source
// text (a resource URI whose query names the sink, grabber, streams,
// playback and decoder), with the sink the layer chose for it.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <optional>
#include <string>

namespace keldo::lyr
{

// A sink name and the source id (grabber) it belongs to.
struct Sink_identity_pair
{
    std::string sink;
    std::string source_id;
};

// The sink name, source id and streams that identify a sink.
struct Sink_identity
{
    std::string sink;
    std::string source_id;
    std::string streams;

    // -1 when the sink names or the source ids are both given and differ;
    // else the number of equal sink names, source ids, and streams when
    // the other's are not empty (two empty texts are equal).
    int match(const Sink_identity& other) const;
    // "endpoint.name", "sourceid" and a "data" element with "streams", each
    // only when not empty.
    boost::property_tree::ptree endpoint_keys() const;
};

struct Sink_selection
{
    std::string sink;
    std::string source_id;
    std::optional<Sink_identity_pair> playback;
    std::string streams;

    // Mode 0 (live): the sink, source id and streams; mode 1 (playback): the
    // playback pair and the streams when there is a playback pair; else nothing.
    std::optional<Sink_identity> identity(int mode) const;
};

class Presentation_request
{
  public:
    // Parses and checks the source text as a resource URI (an invalid one
    // throws keldo::util::Validation_exception). A playback pair given here
    // wins over the query's "playback" key.
    explicit Presentation_request(const std::string& source,
                                  std::optional<Sink_identity_pair> playback = std::nullopt);

    std::string id;
    std::string name;
    std::string sink;
    std::string grabber;
    std::optional<Sink_identity_pair> playback;
    std::string streams;
    std::string source_text;
    std::string decoder;

    Sink_selection& selection() { return selection_; }
    const Sink_selection& selection() const { return selection_; }

  private:
    Sink_selection selection_;
};

// The name when it is not empty, else the source text.
const std::string& source_display_name(const Presentation_request& request);

} // namespace keldo::lyr
