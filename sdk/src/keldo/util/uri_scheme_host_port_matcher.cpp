#include "keldo/util/uri_scheme_host_port_matcher.h"

#include "keldo/util/uri_parser.h"

namespace keldo::util
{

namespace
{

struct Parts
{
    std::string scheme;
    std::string host;
    std::string port;
};

Parts parts_of(const std::string& text)
{
    const Uri_parser parsed(text.find("//") == std::string::npos ? "//" + text : text);
    return {parsed.scheme(), parsed.host(), parsed.port()};
}

bool equal_where_both_have(const std::string& a, const std::string& b)
{
    return a.empty() || b.empty() || a == b;
}

} // namespace

Uri_scheme_host_port_matcher::Uri_scheme_host_port_matcher(const std::string& address)
{
    auto parts = parts_of(address);
    scheme_ = std::move(parts.scheme);
    host_ = std::move(parts.host);
    port_ = std::move(parts.port);
}

bool Uri_scheme_host_port_matcher::operator()(const std::string& candidate) const
{
    try
    {
        const auto parts = parts_of(candidate);
        return equal_where_both_have(scheme_, parts.scheme) && equal_where_both_have(host_, parts.host) &&
               equal_where_both_have(port_, parts.port);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

} // namespace keldo::util
