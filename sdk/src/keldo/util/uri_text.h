// The escapes of URI query keys and values: exactly "#", "%", "&" and "="
// are written as "%" and two characters; nothing else is ever escaped.
#pragma once

#include "keldo/bijection.h"

#include <list>
#include <string>
#include <utility>

namespace keldo::util
{

// Each escaped character and the two characters after its "%" ("23", "25",
// "26", "3D", upper case only), built once.
const Bijection<char, std::string>& uri_escape_table();

// The text with every "#", "%", "&" and "=" replaced by its escape.
std::string escape_uri_text(const std::string& text);

// The reverse; a "%" not followed by one of the four codes throws
// keldo::util::Validation_exception "Invalid escaped string '%s'." with the
// whole text.
std::string unescape_uri_text(const std::string& text);

// "?" and the pairs in their order, each escaped key "=" escaped value,
// joined by "&"; an empty list gives "?".
std::string join_query_parameters(const std::list<std::pair<std::string, std::string>>& parameters);

} // namespace keldo::util
