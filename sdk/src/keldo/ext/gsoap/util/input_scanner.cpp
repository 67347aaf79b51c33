#include "keldo/ext/gsoap/util/input_bounds.h"

#include "stdsoap2.h"

#include <cctype>
#include <utility>

namespace keldo::ext::gsoap::util
{

namespace
{

// gSOAP reads a tag or attribute name into its short buffer and keeps the
// bytes that fit: names alike that far are one name to it.
constexpr std::size_t gsoap_name_length = sizeof(soap::tmpbuf) - 1;
} // namespace

std::string refusal_text(Input_refusal refusal, const Input_bounds& bounds)
{
    switch (refusal)
    {
    case Input_refusal::none:
        return "is within the bounds";
    case Input_refusal::too_large:
        return "exceeds " + std::to_string(bounds.max_bytes) + " bytes";
    case Input_refusal::too_many_attributes:
        return "has an element with more than " + std::to_string(bounds.max_attributes) + " attributes";
    case Input_refusal::too_many_namespace_declarations:
        return "has an element with more than " + std::to_string(bounds.max_namespace_declarations) +
               " namespace declarations";
    case Input_refusal::too_many_names:
        return "has more than " + std::to_string(bounds.max_names) +
               " distinct names of attributes and namespace declarations";
    case Input_refusal::compressed:
        return "has a compressed body";
    case Input_refusal::not_xml:
        return "is not XML";
    case Input_refusal::malformed:
        return "is not well-formed XML";
    }
    return "is refused";
}

Input_scanner::Input_scanner(Input_bounds bounds, bool datagram)
    : bounds_(bounds), datagram_(datagram), header_allowed_(!datagram)
{
}

void Input_scanner::header_parsed()
{
    if (refusal_ != Input_refusal::none)
        return;
    header_allowed_ = false;
    state_ = State::start;
    continuation_ = 0;
}

void Input_scanner::refuse(Input_refusal refusal)
{
    if (refusal_ == Input_refusal::none)
        refusal_ = refusal;
}

std::size_t Input_scanner::feed(const char* data, std::size_t size)
{
    if (refusal_ != Input_refusal::none)
        return 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        if (state_ == State::header)
        {
            if (!header_byte(static_cast<unsigned char>(data[i])))
                return i;
            continue;
        }
        if (received_ >= bounds_.max_bytes)
        {
            refusal_ = Input_refusal::too_large;
            return i;
        }
        ++received_;
        const auto c = static_cast<unsigned char>(data[i]);
        // gSOAP's UTF-8 reader takes the bytes after a lead byte as its
        // continuation whatever they are: a "<" or quote there would be read
        // by the two ways apart.
        if (continuation_ > 0)
        {
            if ((c & 0xc0) != 0x80)
            {
                malformed();
                return i;
            }
            --continuation_;
        }
        else if (c >= 0xc0)
            continuation_ = c < 0xe0 ? 1 : c < 0xf0 ? 2 : c < 0xf8 ? 3 : c < 0xfc ? 4 : 5;
        if (!step(c))
            return i;
    }
    return size;
}

// gSOAP inflates a body whose header names an encoding, and decides so on
// its own parse of the header: the header's lines are read here as they
// come, and a Content-Encoding line other than "identity" (or one too long to
// read whole) refuses the message before gSOAP parses that line.
bool Input_scanner::header_byte(unsigned char c)
{
    if (c != '\n')
    {
        if (header_line_.size() < max_header_line)
            header_line_ += static_cast<char>(std::tolower(c));
        else
            header_line_long_ = true;
        return true;
    }
    std::string line;
    line.swap(header_line_);
    const bool long_line = header_line_long_;
    header_line_long_ = false;
    const auto blank = [](char b) { return b == ' ' || b == '\t' || b == '\r'; };
    std::size_t at = 0;
    while (at < line.size() && blank(line[at]))
        ++at;
    // gSOAP's name of a field is the text before its colon, compared with the
    // names it knows in any letters, each '-' of those standing for any byte
    // but the colon, and a '"' ending the text it compares: "Content_Encoding"
    // and 'Content-Encoding"x' are its Content-Encoding.
    const std::string key = "content-encoding";
    for (const char k : key)
    {
        if (at == line.size() || line[at] == ':' || line[at] == '"' || (k != '-' && line[at] != k))
            return true;
        ++at;
    }
    if (at < line.size() && line[at] == '"')
    {
        // The rest of the name is not compared; a colon beyond the part of
        // the line kept may still end it.
        at = line.find(':', at);
        if (at == std::string::npos)
        {
            if (!long_line)
                return true;
            refusal_ = Input_refusal::compressed;
            return false;
        }
    }
    while (at < line.size() && blank(line[at]))
        ++at;
    // A line with no colon is no field to gSOAP, which passes it over.
    if (at == line.size() || line[at] != ':')
        return true;
    std::size_t end = line.size();
    while (end > at + 1 && blank(line[end - 1]))
        --end;
    std::size_t begin = at + 1;
    while (begin < end && blank(line[begin]))
        ++begin;
    if (!long_line && line.compare(begin, end - begin, "identity") == 0 && end - begin == 8)
        return true;
    refusal_ = Input_refusal::compressed;
    return false;
}

bool Input_scanner::malformed()
{
    refusal_ = Input_refusal::malformed;
    return false;
}

namespace
{

// gSOAP's blank: every byte up to the space.
bool is_blank(unsigned char c)
{
    return c <= ' ';
}

bool is_reference_byte(unsigned char c)
{
    return std::isalnum(c) != 0 || c == '#';
}

// The longest reference read: gSOAP reads a few bytes up to the ";".
constexpr std::size_t max_reference = 8;

} // namespace

// One byte; false when it breaks a bound.
bool Input_scanner::step(unsigned char c)
{
    switch (state_)
    {
    case State::start:
        // XML's white space and a byte order mark may come first; any other
        // control byte (gSOAP would skip it as a blank) makes the text no XML.
        if (c == '<')
            state_ = State::markup;
        else if (c == 0x1f)
        {
            // gSOAP inflates a body that begins with gzip's magic byte.
            refusal_ = Input_refusal::compressed;
            return false;
        }
        else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xef || c == 0xbb || c == 0xbf)
            return true;
        else if (header_allowed_ && std::isalpha(c))
            state_ = State::header;
        else
        {
            refusal_ = Input_refusal::not_xml;
            return false;
        }
        return true;
    case State::header:
        return true;
    case State::text:
        if (c == '<')
            state_ = State::markup;
        else if (c == '&')
        {
            after_reference_ = State::text;
            matched_ = 0;
            state_ = State::reference;
        }
        return true;
    case State::reference:
        // gSOAP reads a reference up to its ";" (a few bytes at most): one of
        // letters, digits and "#" only ends where XML ends it.
        if (c == ';' && matched_ > 0)
            state_ = after_reference_;
        else if (!is_reference_byte(c) || ++matched_ > max_reference)
            return malformed();
        return true;
    case State::markup:
        last_[0] = last_[1] = 0;
        if (c == '/')
            state_ = State::end_tag;
        else if (c == '?')
            state_ = State::instruction;
        else if (c == '!')
            state_ = State::bang;
        else if (is_blank(c) || c == '>' || c == '%' || c == '=')
            // gSOAP passes over blanks after "<" and reads "<%" as a
            // declaration; XML allows neither.
            return malformed();
        else
        {
            state_ = State::element_name;
            attributes_ = declarations_ = 0;
        }
        return true;
    case State::bang:
        if (c == '-')
            state_ = State::bang_dash;
        else if (c == '[')
        {
            state_ = State::cdata_open;
            matched_ = 0;
        }
        else
            // A document type declaration has no place in a SOAP message.
            return malformed();
        return true;
    case State::bang_dash:
        if (c != '-')
            return malformed();
        state_ = State::comment;
        return true;
    case State::cdata_open:
    {
        static const char opening[] = "CDATA[";
        if (c != static_cast<unsigned char>(opening[matched_]))
            return malformed();
        if (++matched_ == sizeof opening - 1)
            state_ = State::cdata;
        return true;
    }
    case State::cdata:
    {
        const bool ends = c == '>' && last_[0] == ']' && last_[1] == ']';
        last_[0] = last_[1];
        last_[1] = static_cast<char>(c);
        if (ends)
            state_ = State::text;
        return true;
    }
    // gSOAP ends a comment at its first "--" and then at the next ">": XML
    // allows nothing between the two.
    case State::comment:
        if (c == '-')
            state_ = State::comment_dash;
        return true;
    case State::comment_dash:
        state_ = c == '-' ? State::comment_end : State::comment;
        return true;
    case State::comment_end:
        if (c != '>')
            return malformed();
        state_ = State::text;
        return true;
    // gSOAP ends an instruction at its first "?" and then at the next ">".
    case State::instruction:
        if (c == '?')
            state_ = State::instruction_end;
        return true;
    case State::instruction_end:
        if (c != '>')
            return malformed();
        state_ = State::text;
        return true;
    case State::end_tag:
        if (c == '>')
            state_ = State::text;
        return true;
    case State::element_name:
        if (c == '>')
            state_ = State::text;
        else if (c == '/')
            state_ = State::slash;
        else if (is_blank(c))
            state_ = State::in_tag;
        return true;
    // In a start tag gSOAP reads a name up to a blank, "=", ">" or "/", and
    // every name is an attribute, with or without a value.
    case State::in_tag:
    case State::after_name:
        if (is_blank(c))
            return true;
        if (c == '>')
            state_ = State::text;
        else if (c == '/')
            state_ = State::slash;
        else if (c == '=')
        {
            if (state_ == State::in_tag)
                return malformed();
            state_ = State::before_value;
        }
        else
        {
            name_.assign(1, static_cast<char>(c));
            long_name_ = false;
            state_ = State::attribute_name;
        }
        return true;
    case State::attribute_name:
        if (is_blank(c) || c == '=' || c == '>' || c == '/')
        {
            if (!count_attribute())
                return false;
            state_ = State::after_name;
            return step(c);
        }
        if (name_.size() < gsoap_name_length)
            name_ += static_cast<char>(c);
        else
            long_name_ = true;
        return true;
    case State::before_value:
        if (is_blank(c))
            return true;
        if (c != '"' && c != '\'')
            return malformed();
        quote_ = c;
        state_ = State::in_value;
        return true;
    case State::in_value:
        if (c == quote_)
            state_ = State::in_tag;
        else if (c == '<')
            // gSOAP reads comments and CDATA sections inside a value.
            return malformed();
        else if (c == '&')
        {
            after_reference_ = State::in_value;
            matched_ = 0;
            state_ = State::reference;
        }
        return true;
    case State::slash:
        // gSOAP ends a start tag at its "/".
        if (c != '>')
            return malformed();
        state_ = State::text;
        return true;
    }
    return true;
}

bool Input_scanner::count_attribute()
{
    const bool declaration = name_ == "xmlns" || name_.compare(0, 6, "xmlns:") == 0;
    if (declaration ? ++declarations_ > bounds_.max_namespace_declarations
                    : ++attributes_ > bounds_.max_attributes)
    {
        refusal_ =
            declaration ? Input_refusal::too_many_namespace_declarations : Input_refusal::too_many_attributes;
        return false;
    }
    // gSOAP keeps every name it has not met in this message until the
    // message ends; a name longer than it keeps may be one it met or not,
    // and counts as new.
    if (long_name_ || names_.count(name_) == 0)
    {
        if (names_.size() + long_names_ >= bounds_.max_names)
        {
            refusal_ = Input_refusal::too_many_names;
            return false;
        }
        if (long_name_)
            ++long_names_;
        else
            names_.insert(name_);
    }
    return true;
}

} // namespace keldo::ext::gsoap::util
