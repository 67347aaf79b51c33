/*
 * Supplies the keyword and icon that the database components share, each built once in a
 * function-local static and handed out by reference.
 */
#include "keldo/cmp/db/database_component_info.h"

namespace keldo::cmp::db
{

const Component_keyword& database_keyword()
{
    // Construction happens on the first call, and the language makes it thread-safe, so static
    // initialisers elsewhere can call this without depending on initialisation order.
    static const Component_keyword keyword("database", "Database");
    return keyword;
}

const std::string& database_icon()
{
    // A stack of three disks.
    static const std::string icon =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">)"
        R"(<title>database_writer</title>)"
        R"(<rect width="512" height="512" fill="#424242"/>)"
        R"(<g fill="none" stroke="#FFFFFE" stroke-width="24">)"
        R"(<ellipse cx="256" cy="120" rx="150" ry="50"/>)"
        R"(<path d="M106 120v272c0 28 67 50 150 50s150-22 150-50V120"/>)"
        R"(<path d="M106 211c0 28 67 50 150 50s150-22 150-50M106 302c0 28 67 50 150 50s150-22 150-50"/>)"
        R"(</g></svg>)";
    return icon;
}

} // namespace keldo::cmp::db
