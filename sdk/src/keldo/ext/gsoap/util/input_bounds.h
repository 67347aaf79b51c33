// What one received SOAP message may cost before anything in it is trusted:
// its size, and per element its attributes and namespace declarations (gSOAP's
// reader spends time that grows with the square of either), checked on the
// bytes as they arrive, before gSOAP parses them. A datagram is one message
// on its own, and one that does not begin as XML is not read at all. The
// ONVIF server's requests, the ONVIF clients' answers and the WS-Discovery
// datagrams (server and client) are read under the same bounds.
#pragma once

#include <cstddef>
#include <string>

struct soap;

namespace keldo::ext::gsoap::util
{

struct Input_bounds
{
    // The message as received: HTTP header and body, or the datagram.
    std::size_t max_bytes = 64 * 1024;
    std::size_t max_attributes = 256;
    std::size_t max_namespace_declarations = 256;
};

enum class Input_refusal
{
    none,
    too_large,
    too_many_attributes,
    too_many_namespace_declarations,
    // The HTTP body is compressed: its size and cost cannot be bounded as it comes.
    compressed,
    // A datagram that does not begin as XML.
    not_xml,
};

// "exceeds 65536 bytes", "has an element with more than 256 attributes", ...
std::string refusal_text(Input_refusal refusal, const Input_bounds& bounds);

// Checks a message's bytes in the order they arrive. An HTTP header before
// the XML is passed over (its Content-Encoding read); in the XML, start tags
// are counted (comments, CDATA sections, processing instructions and quoted
// values are skipped as such).
class Input_scanner
{
  public:
    explicit Input_scanner(Input_bounds bounds = {}, bool datagram = false);

    // The number of leading bytes within the bounds: size when all are, else
    // the bytes before the one that broke a bound (refusal() tells which).
    // After a refusal nothing more is accepted.
    std::size_t feed(const char* data, std::size_t size);
    Input_refusal refusal() const { return refusal_; }
    const Input_bounds& bounds() const { return bounds_; }

  private:
    enum class State
    {
        start,
        header_line,
        text,
        markup,
        bang,
        bang_dash,
        comment,
        cdata,
        declaration,
        instruction,
        end_tag,
        element_name,
        in_tag,
        in_value,
    };

    bool step(char c);
    void end_header_line();
    bool count_attribute();

    Input_bounds bounds_;
    bool datagram_;
    State state_ = State::start;
    Input_refusal refusal_ = Input_refusal::none;
    std::size_t received_ = 0;
    // The header line read so far (its first bytes only) and its length.
    std::string line_;
    std::size_t line_length_ = 0;
    // The last two bytes of a comment, CDATA section or instruction.
    char last_[2] = {0, 0};
    char quote_ = 0;
    std::size_t attributes_ = 0;
    std::size_t declarations_ = 0;
    // The start of the attribute name being read, and whether one is.
    std::string name_;
    bool in_name_ = false;
};

// Reads every message of the context under the bounds (a gSOAP plugin; calling
// it again changes the bounds, and puts them in front of a receive function
// set since). A message that breaks one ends as if the peer
// had stopped sending, and input_refusal tells why until the next message.
void bound_input(struct soap* soap, const Input_bounds& bounds = {});
Input_refusal input_refusal(struct soap* soap);
// The bounds of the context, or the defaults when it has none.
Input_bounds input_bounds(struct soap* soap);

} // namespace keldo::ext::gsoap::util
