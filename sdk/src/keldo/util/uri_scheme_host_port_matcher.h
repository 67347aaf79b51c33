// A predicate on address texts: whether an address names the same endpoint
// as the matcher's, comparing scheme, host and port wherever both give one.
#pragma once

#include <string>

namespace keldo::util
{

class Uri_scheme_host_port_matcher
{
  public:
    // Texts are read by Uri_parser; one without "//" is taken as an authority
    // ("host", "host:port"), since the parser finds no host before "//".
    explicit Uri_scheme_host_port_matcher(const std::string& address);

    // False for a text whose query the parser refuses.
    bool operator()(const std::string& candidate) const;

    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    const std::string& port() const { return port_; }

  private:
    std::string scheme_;
    std::string host_;
    std::string port_;
};

} // namespace keldo::util
