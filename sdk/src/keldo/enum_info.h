// Enumeration tables: each value of an enumeration with its storage text (the
// text written to files, options and messages), display text and description.
#pragma once

#include "keldo/bijection.h"
#include "keldo/message_text.h"

#include <cstdint>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace keldo
{

// One table per enumeration, built once (a function-local static) and then
// only read, so lookups need no lock.
class Enum_info
{
public:
    using value_type = std::int32_t;

    // Adds one entry. A value or a storage text used twice throws
    // keldo::First_already_present or keldo::Second_already_present, and the
    // table keeps its previous entries.
    void add(value_type value, std::string storage_text, Message_text display_text, Message_text description);

    // Storage text -> value; a text that names no value throws
    // keldo::Bad_enum_storage_string. Texts are compared exactly.
    value_type value_from_storage_string(const std::string& storage_text) const;

    // Value -> texts; a value without an entry throws std::out_of_range.
    const std::string& storage_text(value_type value) const;
    const Message_text& display_text(value_type value) const;
    const Message_text& description(value_type value) const;

    bool contains(value_type value) const { return values_.count(value) != 0; }
    bool contains_storage_text(const std::string& storage_text) const
    {
        return value_storage_.contains_second(storage_text);
    }
    // The values in ascending order.
    const std::set<value_type>& values() const { return values_; }
    const Bijection<value_type, std::string>& value_storage() const { return value_storage_; }

    // The same for enumerations whose underlying values are the table's values.
    template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
    void add(E value, std::string storage_text, Message_text display_text, Message_text description)
    {
        add(static_cast<value_type>(value), std::move(storage_text), std::move(display_text),
            std::move(description));
    }
    template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
    E enum_from_storage_string(const std::string& storage_text) const
    {
        return static_cast<E>(value_from_storage_string(storage_text));
    }
    template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
    const std::string& storage_text(E value) const
    {
        return storage_text(static_cast<value_type>(value));
    }
    template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
    const Message_text& display_text(E value) const
    {
        return display_text(static_cast<value_type>(value));
    }
    template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
    const Message_text& description(E value) const
    {
        return description(static_cast<value_type>(value));
    }
    template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>> bool contains(E value) const
    {
        return contains(static_cast<value_type>(value));
    }

private:
    std::set<value_type> values_;
    Bijection<value_type, std::string> value_storage_;
    std::unordered_map<value_type, Message_text> display_texts_;
    std::unordered_map<value_type, Message_text> descriptions_;
};

} // namespace keldo
