#include "keldo/auth/credentials.h"

#include <boost/program_options/value_semantic.hpp>

#include <algorithm>
#include <ostream>

namespace keldo::auth
{

Credentials read_credentials(const std::string& text)
{
    if (std::count(text.begin(), text.end(), ':') != 1)
        throw Invalid_credentials_string(text);
    const auto colon = text.find(':');
    return Credentials{text.substr(0, colon), text.substr(colon + 1)};
}

std::ostream& operator<<(std::ostream& out, const Credentials& credentials)
{
    return out << credentials.username << ':';
}

void validate(boost::any& value, const std::vector<std::string>& tokens, Credentials* /*tag*/, int /*unused*/)
{
    boost::program_options::validators::check_first_occurrence(value);
    value = read_credentials(boost::program_options::validators::get_single_string(tokens));
}

} // namespace keldo::auth
