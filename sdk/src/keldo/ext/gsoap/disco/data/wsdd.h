// WS-Discovery 2005/04 matches, scopes and probes as value records of their
// own, each with an indented text form.
#pragma once

#include "keldo/ext/gsoap/disco/data/wsa.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace keldo::ext::gsoap::disco::data::wsdd
{

struct Scopes_type
{
    std::string item;
    std::optional<std::string> match_by;
};

struct Probe_match_type
{
    wsa::Endpoint_reference_type endpoint_reference;
    std::optional<std::string> types;
    std::shared_ptr<Scopes_type> scopes;
    std::optional<std::string> x_addrs;
    std::uint32_t metadata_version = 0;
};

struct Resolve_match_type
{
    wsa::Endpoint_reference_type endpoint_reference;
    std::optional<std::string> types;
    std::shared_ptr<Scopes_type> scopes;
    std::optional<std::string> x_addrs;
    std::uint32_t metadata_version = 0;
};

// The matches of one ProbeMatches message, in message order.
using Probe_matches_type = std::vector<Probe_match_type>;

// The body of a Probe that the client sends.
struct Probe_type
{
    std::optional<std::string> types;
    std::shared_ptr<Scopes_type> scopes;
};

std::ostream& operator<<(std::ostream& out, const Scopes_type& value);
std::ostream& operator<<(std::ostream& out, const Probe_match_type& value);
std::ostream& operator<<(std::ostream& out, const Resolve_match_type& value);
std::ostream& operator<<(std::ostream& out, const Probe_matches_type& value);

} // namespace keldo::ext::gsoap::disco::data::wsdd

#pragma GCC visibility pop
