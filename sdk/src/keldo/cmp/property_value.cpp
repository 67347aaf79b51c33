/*
 * Supplies the comparisons, the value type table and the factories for Property_value. The texts
 * are indexed by value type, which is also the variant's alternative index, so array, enumeration
 * and variant must keep the same order.
 */
#include "keldo/cmp/property_value.h"

#include "keldo/enum_info.h"

namespace keldo::cmp
{

// The ids compare as sequences, so {1, 2} and {2, 1} are different.
bool operator==(const Sensor_configuration& a, const Sensor_configuration& b)
{
    return a.config == b.config && a.unit == b.unit && a.name == b.name && a.ids == b.ids;
}

bool operator==(const Key_value& a, const Key_value& b)
{
    return a.name == b.name && a.key == b.key && a.value == b.value;
}

namespace
{
struct Value_type_texts
{
    const char* storage;
    const char* display;
};

// Row i belongs to value type i, so row 9 is File_size. A row too many does not compile, but a
// missing one would leave null texts at the end.
constexpr Value_type_texts value_type_texts[property_value_type::count] = {
    {"Bool", "Boolean"},
    {"Int", "Integer Number"},
    {"Unsigned_int", "Unsigned Integer Number"},
    {"Double", "Double Precision Floating Point Number"},
    {"String", "Character String"},
    {"File_path", "File Path"},
    {"Directory_path", "Directory Path"},
    {"Sensor_configuration", "Sensor Configuration"},
    {"Key_value", "Key Value"},
    {"File_size", "File Size"},
    {"Secret", "Secret String"},
};
} // namespace

const Enum_info& property_value_type_info()
{
    static const Enum_info table = []
    {
        Enum_info info;
        for (std::int32_t i = 0; i < property_value_type::count; ++i)
            info.add(i, value_type_texts[i].storage, Message_text(value_type_texts[i].display),
                     Message_text());
        return info;
    }();
    return table;
}

const char* property_value_type_display_text(std::int32_t value_type)
{
    // Only 0 to 10 may index the array; -1 and 11 give the empty text.
    if (value_type < 0 || value_type >= property_value_type::count)
        return "";
    return value_type_texts[value_type].display;
}

// File_path and Directory_path both wrap just a path, so the type named here decides the
// alternative: index 5, against 6 in make_directory_path.
Property_value make_file_path(std::filesystem::path path)
{
    return File_path{std::move(path)};
}

Property_value make_directory_path(std::filesystem::path path)
{
    return Directory_path{std::move(path)};
}

Property_value make_key_value(std::string name, std::string key, std::string value)
{
    return Key_value{std::move(name), std::move(key), std::move(value)};
}

} // namespace keldo::cmp
