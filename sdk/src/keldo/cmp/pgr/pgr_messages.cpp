#include "keldo/cmp/pgr/pgr_messages.h"

namespace keldo::cmp::message_type
{

const std::string& raw_pgr()
{
    static const std::string name = "raw_pgr";
    return name;
}

const std::string& processed_pgr()
{
    static const std::string name = "processed_pgr";
    return name;
}

} // namespace keldo::cmp::message_type
