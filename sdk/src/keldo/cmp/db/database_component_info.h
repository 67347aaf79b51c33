// What the descriptions of the database components share: their keyword and
// the icon of the database writer and the key-value store.
#pragma once

#include "keldo/cmp/component_keyword.h"

#include <string>

namespace keldo::cmp::db
{

// Key "database", display text "Database".
const Component_keyword& database_keyword();

// An SVG document whose title reads "database_writer".
const std::string& database_icon();

} // namespace keldo::cmp::db
