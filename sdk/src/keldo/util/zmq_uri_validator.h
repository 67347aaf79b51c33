// ZeroMQ TCP-style addresses of program options: a scheme, a host and a
// port, and nothing after them.
#pragma once

#include "keldo/util/uri_parser.h"
#include "keldo/util/valid_wrapper.h"

#include <string>

namespace keldo::util
{

class Zmq_uri_validator
{
  public:
    // Refuses, in this order, an empty scheme, host or port, a port outside
    // 1 to 65535, and a non-empty path, query or fragment; keeps the
    // refusal's text. Never throws.
    bool check(const Uri_parser& address);
    const std::string& message() const { return message_; }

  private:
    std::string message_;
};

using Zmq_uri = Valid_wrapper<Uri_parser, Zmq_uri_validator>;

// The address text, and one word of an option token read as an address (a
// token with more than one word throws
// boost::program_options::invalid_option_value).
template <> struct Valid_value_io<Uri_parser>
{
    static std::string text(const Uri_parser& address) { return address.text(); }
    static Uri_parser parse(const std::string& text);
};

} // namespace keldo::util
