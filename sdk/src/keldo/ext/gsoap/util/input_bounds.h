// What one received SOAP message may cost before anything in it is trusted:
// its size, per element its attributes and namespace declarations (gSOAP's
// reader spends time that grows with the square of either), and the distinct
// names of attributes and namespace declarations of the whole message (gSOAP
// keeps each new name in one list for the rest of the message and walks that
// list for every element and attribute it reads). The bounds are
// checked on the bytes gSOAP itself parses, as it hands them on after its own
// HTTP header parse and de-chunking: a compressed body is refused from the
// header's Content-Encoding line before gSOAP parses it, a datagram is one
// message on its own, and a message that does not begin as XML is not read
// at all. The ONVIF server's requests, the ONVIF clients' answers and the
// WS-Discovery datagrams (server and client) are read under the same bounds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>

struct soap;

namespace keldo::ext::gsoap::util
{

struct Input_bounds
{
    // The message as received: HTTP header and body, or the datagram.
    std::size_t max_bytes = 64 * 1024;
    std::size_t max_attributes = 256;
    std::size_t max_namespace_declarations = 256;
    // Distinct names of attributes and namespace declarations ("a", "n:a",
    // "xmlns", "xmlns:n", ...) in the whole message, as gSOAP tells them
    // apart; the messages of ONVIF and WS-Discovery use a few dozen.
    std::size_t max_names = 256;
};

enum class Input_refusal
{
    none,
    too_large,
    too_many_attributes,
    too_many_namespace_declarations,
    too_many_names,
    // The HTTP body is compressed: its size and cost cannot be bounded as it comes.
    compressed,
    // A datagram or body that does not begin as XML.
    not_xml,
    // Markup that XML forbids and that gSOAP's reader would take in a way of
    // its own: a "--" inside a comment, an unquoted attribute value, a "<"
    // inside a value, a bare "&", a document type declaration, a broken UTF-8
    // sequence, ...
    malformed,
};

// "exceeds 65536 bytes", "has an element with more than 256 attributes",
// "has more than 256 distinct names of attributes and namespace declarations", ...
std::string refusal_text(Input_refusal refusal, const Input_bounds& bounds);

// Checks the bytes of one message in the order gSOAP reads them. Start tags
// are read as gSOAP's tokenizer reads them (every attribute name counts, with
// or without a value, and a name is new to the message unless gSOAP would
// find it among those it has read); comments, CDATA sections, processing
// instructions and references end where both gSOAP and XML end them, and
// markup on which the two could differ is refused. Over TCP a message that begins with an HTTP
// header is passed over until header_parsed() says gSOAP has read it.
class Input_scanner
{
  public:
    explicit Input_scanner(Input_bounds bounds = {}, bool datagram = false);

    // The number of leading bytes within the bounds: size when all are, else
    // the bytes before the one that broke a bound (refusal() tells which).
    // After a refusal nothing more is accepted.
    std::size_t feed(const char* data, std::size_t size);
    // The HTTP header has been read: the body's bytes follow.
    void header_parsed();
    // Refuses what is left of the message for that reason.
    void refuse(Input_refusal refusal);
    Input_refusal refusal() const { return refusal_; }
    const Input_bounds& bounds() const { return bounds_; }

  private:
    enum class State
    {
        start,
        header,
        text,
        markup,
        bang,
        bang_dash,
        cdata_open,
        cdata,
        comment,
        comment_dash,
        comment_end,
        instruction,
        instruction_end,
        end_tag,
        element_name,
        in_tag,
        attribute_name,
        after_name,
        before_value,
        in_value,
        slash,
        reference,
    };

    bool step(unsigned char c);
    bool header_byte(unsigned char c);
    bool malformed();
    bool count_attribute();

    Input_bounds bounds_;
    bool datagram_;
    // Whether an HTTP header may still come first.
    bool header_allowed_;
    State state_ = State::start;
    // Where a reference returns to.
    State after_reference_ = State::text;
    Input_refusal refusal_ = Input_refusal::none;
    std::size_t received_ = 0;
    // Continuation bytes that the UTF-8 sequence being read still needs.
    int continuation_ = 0;
    // Bytes of "CDATA[" matched, of a reference read, or the last two bytes of
    // a CDATA section.
    std::size_t matched_ = 0;
    char last_[2] = {0, 0};
    unsigned char quote_ = 0;
    std::size_t attributes_ = 0;
    std::size_t declarations_ = 0;
    // The attribute name being read, as far as gSOAP keeps a name.
    std::string name_;
    // The name is longer than gSOAP keeps: it is counted as new.
    bool long_name_ = false;
    // The HTTP header line being read, lower-cased, as far as it is kept.
    static constexpr std::size_t max_header_line = 256;
    std::string header_line_;
    bool header_line_long_ = false;
    // The names of the message so far, and how many were longer.
    std::unordered_set<std::string> names_;
    std::size_t long_names_ = 0;
};

// Reads every message of the context under the bounds (a gSOAP plugin; calling
// it again changes the bounds, and puts them in front of a receive function
// set since). A message that breaks one ends as if the peer
// had stopped sending, and input_refusal tells why until the next message.
void bound_input(struct soap* soap, const Input_bounds& bounds = {});
Input_refusal input_refusal(struct soap* soap);
// The bytes received for the last message as they came (0: none came).
std::size_t input_received(struct soap* soap);
class Http_request_end;
// Over TCP, where the request being received ends, as far as its bytes
// received so far tell (the header's length or chunks); null without bounds.
Http_request_end* input_request_end(struct soap* soap);
// The bounds of the context, or the defaults when it has none.
Input_bounds input_bounds(struct soap* soap);

} // namespace keldo::ext::gsoap::util
