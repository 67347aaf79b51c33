#include "keldo/util/zmq_uri_validator.h"

#include "keldo/message_text.h"

#include <boost/program_options/errors.hpp>

#include <sstream>

namespace keldo::util
{

namespace
{
// Decimal digits naming a TCP port: another number would make the socket
// library bind some other port without a word.
bool is_port_number(const std::string& port)
{
    unsigned long value = 0;
    for (const char c : port)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535)
            return false;
    }
    return value >= 1;
}
} // namespace

bool Zmq_uri_validator::check(const Uri_parser& address)
{
    const std::string& text = address.text();
    const char* refusal = nullptr;
    if (address.scheme().empty())
        refusal = "Scheme cannot be empty \"%s\".";
    else if (address.host().empty())
        refusal = "Host cannot be empty \"%s\".";
    else if (address.port().empty())
        refusal = "Port cannot be empty \"%s\".";
    else if (!is_port_number(address.port()))
        refusal = "Port must be a number from 1 to 65535 \"%s\".";
    else if (!address.path().empty() || !address.query().empty() || !address.fragment().empty())
        refusal = "Path, query and fragment must be empty \"%s\".";
    if (refusal == nullptr)
        return true;
    message_ = format(refusal, text).text;
    return false;
}

Uri_parser Valid_value_io<Uri_parser>::parse(const std::string& text)
{
    std::istringstream in(text);
    std::string word;
    in >> word;
    std::string rest;
    if (in >> rest)
        throw boost::program_options::invalid_option_value(text);
    // A malformed query throws the parser's Validation_exception, which ends
    // option parsing as a refusal does.
    return Uri_parser(word);
}

} // namespace keldo::util
