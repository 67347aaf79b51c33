#include "keldo/enum_info.h"

#include "keldo/exception.h"

#include <stdexcept>

namespace keldo
{
namespace
{
template <typename Map> const typename Map::mapped_type& at(const Map& map, Enum_info::value_type value)
{
    const auto it = map.find(value);
    if (it == map.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return it->second;
}
} // namespace

void Enum_info::add(value_type value, std::string storage_text, Message_text display_text, Message_text description)
{
    // The bijection refuses duplicates before anything is changed, so a
    // refused entry leaves no trace in the other maps.
    value_storage_.insert(value, storage_text);
    values_.insert(value);
    display_texts_.emplace(value, std::move(display_text));
    descriptions_.emplace(value, std::move(description));
}

Enum_info::value_type Enum_info::value_from_storage_string(const std::string& storage_text) const
{
    if (const auto* value = value_storage_.find_first(storage_text))
        return *value;
    throw Bad_enum_storage_string(storage_text);
}

const std::string& Enum_info::storage_text(value_type value) const { return value_storage_.second(value); }

const Message_text& Enum_info::display_text(value_type value) const { return at(display_texts_, value); }

const Message_text& Enum_info::description(value_type value) const { return at(descriptions_, value); }

} // namespace keldo
