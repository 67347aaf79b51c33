// A user name and a password with their text form "user:password" (exactly
// one colon; either side may be empty), as the command line gives them.
#pragma once

#include "keldo/exception.h"

#include <boost/any.hpp>

#include <iosfwd>
#include <string>
#include <vector>

namespace keldo::auth
{

struct Credentials
{
    std::string username;
    std::string password;
};

inline bool operator==(const Credentials& a, const Credentials& b)
{
    return a.username == b.username && a.password == b.password;
}

class Invalid_credentials_string : public Exception
{
  public:
    explicit Invalid_credentials_string(const std::string& text)
        : Exception("keldo::auth", format("Invalid credentials string: '%s'.", text))
    {
    }
};

// A text without exactly one colon throws Invalid_credentials_string.
Credentials read_credentials(const std::string& text);

// Writes "user:" only: the password never appears in a text form that may
// reach a log line.
std::ostream& operator<<(std::ostream& out, const Credentials& credentials);

// For boost::program_options: one Credentials per token. The credentials
// error leaves the parser as it is, so the program reports its own text.
void validate(boost::any& value, const std::vector<std::string>& tokens, Credentials* /*tag*/,
              int /*unused*/);

} // namespace keldo::auth
