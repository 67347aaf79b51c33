#include "keldo/ext/gsoap/util/input_bounds.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace keldo::ext::gsoap::util
{

namespace
{

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// What an attribute name is checked for ("xmlns" or "xmlns:") needs no more.
constexpr std::size_t name_prefix = 6;
// What a header line is checked for ("content-encoding:" and its value).
constexpr std::size_t header_prefix = 64;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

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
    case Input_refusal::compressed:
        return "has a compressed body";
    case Input_refusal::not_xml:
        return "is not XML";
    }
    return "is refused";
}

Input_scanner::Input_scanner(Input_bounds bounds, bool datagram) : bounds_(bounds), datagram_(datagram) {}

std::size_t Input_scanner::feed(const char* data, std::size_t size)
{
    if (refusal_ != Input_refusal::none)
        return 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        if (received_ >= bounds_.max_bytes)
        {
            refusal_ = Input_refusal::too_large;
            return i;
        }
        ++received_;
        if (!step(data[i]))
            return i;
    }
    return size;
}

// One byte; false when it breaks a bound.
bool Input_scanner::step(char c)
{
    switch (state_)
    {
    case State::start:
        if (c == '<')
            state_ = State::markup;
        else if (datagram_)
        {
            // Blanks and a byte order mark may come first; anything else is no XML.
            const auto byte = static_cast<unsigned char>(c);
            if (!is_blank(c) && byte != 0xef && byte != 0xbb && byte != 0xbf)
            {
                refusal_ = Input_refusal::not_xml;
                return false;
            }
        }
        else if (!is_blank(c))
        {
            state_ = State::header_line;
            return step(c);
        }
        return true;
    case State::header_line:
        if (c == '\n')
        {
            if (line_length_ == 0)
            {
                state_ = State::text;
                return true;
            }
            end_header_line();
            return refusal_ == Input_refusal::none;
        }
        if (c != '\r')
        {
            if (line_.size() < header_prefix)
                line_ += c;
            ++line_length_;
        }
        return true;
    case State::text:
        if (c == '<')
            state_ = State::markup;
        return true;
    case State::markup:
        last_[0] = last_[1] = 0;
        if (c == '/')
            state_ = State::end_tag;
        else if (c == '?')
            state_ = State::instruction;
        else if (c == '!')
            state_ = State::bang;
        else
        {
            state_ = c == '>' ? State::text : State::element_name;
            attributes_ = declarations_ = 0;
            in_name_ = false;
        }
        return true;
    case State::bang:
        state_ = c == '-' ? State::bang_dash : c == '[' ? State::cdata : State::declaration;
        return true;
    case State::bang_dash:
        state_ = c == '-' ? State::comment : State::declaration;
        return true;
    case State::comment:
    case State::cdata:
    case State::instruction:
    {
        const bool ends = c == '>' && (state_ == State::comment ? last_[0] == '-' && last_[1] == '-'
                                       : state_ == State::cdata ? last_[0] == ']' && last_[1] == ']'
                                                                : last_[1] == '?');
        last_[0] = last_[1];
        last_[1] = c;
        if (ends)
            state_ = State::text;
        return true;
    }
    case State::declaration:
    case State::end_tag:
        if (c == '>')
            state_ = State::text;
        return true;
    case State::element_name:
        if (c == '>')
            state_ = State::text;
        else if (is_blank(c) || c == '/')
            state_ = State::in_tag;
        return true;
    case State::in_tag:
        if (c == '"' || c == '\'')
        {
            quote_ = c;
            state_ = State::in_value;
        }
        else if (c == '>')
            state_ = State::text;
        else if (c == '=')
        {
            in_name_ = false;
            return count_attribute();
        }
        else if (is_blank(c) || c == '/')
            in_name_ = false;
        else
        {
            if (!in_name_)
            {
                name_.clear();
                in_name_ = true;
            }
            if (name_.size() < name_prefix)
                name_ += c;
        }
        return true;
    case State::in_value:
        if (c == quote_)
        {
            state_ = State::in_tag;
            in_name_ = false;
        }
        return true;
    }
    return true;
}

void Input_scanner::end_header_line()
{
    const std::string line = lower(line_);
    line_.clear();
    line_length_ = 0;
    static const std::string encoding = "content-encoding:";
    if (line.compare(0, encoding.size(), encoding) != 0)
        return;
    std::string value = line.substr(encoding.size());
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    if (!value.empty() && value != "identity")
        refusal_ = Input_refusal::compressed;
}

bool Input_scanner::count_attribute()
{
    const bool declaration = name_ == "xmlns" || name_ == "xmlns:";
    if (declaration ? ++declarations_ > bounds_.max_namespace_declarations
                    : ++attributes_ > bounds_.max_attributes)
    {
        refusal_ =
            declaration ? Input_refusal::too_many_namespace_declarations : Input_refusal::too_many_attributes;
        return false;
    }
    return true;
}

} // namespace keldo::ext::gsoap::util
