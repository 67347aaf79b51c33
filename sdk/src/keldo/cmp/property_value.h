// The value of a component property: a variant of eleven alternatives whose
// index is the property's value type, and the small value classes it holds.
#pragma once

#include "keldo/auth/secret.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace keldo
{
class Enum_info;
}

namespace keldo::cmp
{

// A file-system path naming a file.
struct File_path
{
    std::filesystem::path path;
};

// A file-system path naming a folder.
struct Directory_path
{
    std::filesystem::path path;
};

// Two numbers, a name and a list of ids describing one sensor. The component
// model only stores, compares and converts them; their meaning belongs to the
// components that use them.
struct Sensor_configuration
{
    std::int32_t config = 0;
    std::int32_t unit = 0;
    std::string name;
    std::vector<std::int32_t> ids;
};

// Three texts: a name, a key and a value.
struct Key_value
{
    std::string name;
    std::string key;
    std::string value;
};

// A number of bytes.
struct File_size
{
    std::uint64_t bytes = 0;
};

// Paths compare by their native text, so that equal values have equal storage texts.
inline bool operator==(const File_path& a, const File_path& b)
{
    return a.path.native() == b.path.native();
}
inline bool operator!=(const File_path& a, const File_path& b)
{
    return !(a == b);
}
inline bool operator==(const Directory_path& a, const Directory_path& b)
{
    return a.path.native() == b.path.native();
}
inline bool operator!=(const Directory_path& a, const Directory_path& b)
{
    return !(a == b);
}
bool operator==(const Sensor_configuration& a, const Sensor_configuration& b);
inline bool operator!=(const Sensor_configuration& a, const Sensor_configuration& b)
{
    return !(a == b);
}
bool operator==(const Key_value& a, const Key_value& b);
inline bool operator!=(const Key_value& a, const Key_value& b)
{
    return !(a == b);
}
inline bool operator==(const File_size& a, const File_size& b)
{
    return a.bytes == b.bytes;
}
inline bool operator!=(const File_size& a, const File_size& b)
{
    return !(a == b);
}

// Default-constructed: bool false. Equal when the alternative and the contents are equal.
using Property_value =
    std::variant<bool, std::int32_t, std::uint32_t, double, std::string, File_path, Directory_path,
                 Sensor_configuration, Key_value, File_size, keldo::auth::Secret>;

// The value types: the alternative indices of Property_value.
namespace property_value_type
{
enum : std::int32_t
{
    Bool = 0,
    Int = 1,
    Unsigned_int = 2,
    Double = 3,
    String = 4,
    File_path = 5,
    Directory_path = 6,
    Sensor_configuration = 7,
    Key_value = 8,
    File_size = 9,
    Secret = 10,
};
constexpr std::int32_t count = 11;
} // namespace property_value_type

// The value-type table: storage texts "Bool" to "Secret", their display texts
// and empty descriptions.
const Enum_info& property_value_type_info();

// The display text of a value type ("Integer Number"), empty outside 0..10.
const char* property_value_type_display_text(std::int32_t value_type);

Property_value make_file_path(std::filesystem::path path);
Property_value make_directory_path(std::filesystem::path path);
Property_value make_key_value(std::string name, std::string key, std::string value);

} // namespace keldo::cmp
