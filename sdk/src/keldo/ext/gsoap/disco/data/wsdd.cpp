#include "keldo/ext/gsoap/disco/data/wsdd.h"

namespace keldo::ext::gsoap::disco::data::wsdd
{

namespace
{

template <typename Match>
std::ostream& write_match(std::ostream& out, const char* first_line, const Match& value)
{
    out << first_line << '\n';
    out << "wsa endpoint reference:\n" << value.endpoint_reference;
    if (value.types)
        out << "types: " << *value.types << '\n';
    if (value.scopes)
        out << "scopes:\n" << *value.scopes;
    if (value.x_addrs)
        out << "x addrs: " << *value.x_addrs << '\n';
    out << "metadata version: " << value.metadata_version << '\n';
    return out << "}\n";
}

} // namespace

std::ostream& operator<<(std::ostream& out, const Scopes_type& value)
{
    out << "keldo::ext::gsoap::disco::data::wsdd::Scopes_type{\n";
    out << "item = '" << value.item << "'\n";
    if (value.match_by)
        out << "match by: " << *value.match_by << '\n';
    return out << "}\n";
}

std::ostream& operator<<(std::ostream& out, const Probe_match_type& value)
{
    return write_match(out, "keldo::ext::gsoap::disco::data::wsdd::Probe_match_type{", value);
}

std::ostream& operator<<(std::ostream& out, const Resolve_match_type& value)
{
    return write_match(out, "keldo::ext::gsoap::disco::data::wsdd::Resolve_match_type{", value);
}

std::ostream& operator<<(std::ostream& out, const Probe_matches_type& value)
{
    out << "keldo::ext::gsoap::disco::data::wsdd::Probe_matches_type{\n";
    out << "size = " << value.size() << '\n';
    for (const auto& match : value)
        out << match;
    return out << "}\n";
}

} // namespace keldo::ext::gsoap::disco::data::wsdd
