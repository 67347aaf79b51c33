/*
 * Maps protobuf value kinds to the column type words of two databases. Driver holds the SQLite
 * words and the defaults, and Pg_driver overrides what differs, so callers work through the base
 * class.
 */
#include "keldo/ext/soci/driver.h"

#include <google/protobuf/descriptor.h>

namespace keldo::ext::soci
{

// The plain cast holds because value_kind repeats protobuf's CppType numbers; changing either
// numbering would choose wrong column types.
int kind_of(const google::protobuf::FieldDescriptor& field)
{
    return static_cast<int>(field.cpp_type());
}

Driver::~Driver() = default;

std::string Driver::type_name(int kind) const
{
    switch (kind)
    {
    case value_kind::int32:
    case value_kind::bool_value:
    case value_kind::enum_value:
        return "dt_integer";
    case value_kind::int64:
        return "dt_long_long";
    case value_kind::uint32:
    case value_kind::uint64:
        return "dt_unsigned_long_long";
    case value_kind::double_value:
    case value_kind::float_value:
        return "dt_double";
    case value_kind::string:
        // SQLite takes a column's affinity from its declared type: TEXT keeps
        // texts that read as numbers ("00007") as they are.
        return "TEXT";
    default:
        return std::string();
    }
}

const std::string& Driver::key_type() const
{
    static const std::string type = "INTEGER";
    return type;
}

// Goes through the virtual type_name, so Pg_driver answers "text" without an override of its own.
std::string Driver::text_type() const
{
    return type_name(value_kind::string);
}

bool Driver::supports_returning() const
{
    return false;
}

std::string Pg_driver::type_name(int kind) const
{
    switch (kind)
    {
    case value_kind::int32:
    case value_kind::bool_value:
    case value_kind::enum_value:
        return "integer";
    case value_kind::int64:
    // PostgreSQL's integer is signed with 32 bits and ends at 2147483647, so a uint32 such as
    // 4294967295 needs bigint.
    case value_kind::uint32:
    case value_kind::uint64:
        return "bigint";
    case value_kind::double_value:
    case value_kind::float_value:
        return "double precision";
    case value_kind::string:
        return "text";
    default:
        return std::string();
    }
}

const std::string& Pg_driver::key_type() const
{
    // Static, because the caller receives a reference that must stay valid after the return.
    static const std::string type = "bigserial";
    return type;
}

bool Pg_driver::supports_returning() const
{
    return true;
}

} // namespace keldo::ext::soci
