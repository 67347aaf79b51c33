// What a pipeline hands every component when it initializes them: named
// entries of any type, such as the engine's connection information.
#pragma once

#include <any>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace keldo::cmp
{

// Entry names are fixed by whoever adds the entry; a component takes what it
// needs by name. Any thread may add and read entries.
class Component_context
{
  public:
    Component_context() = default;
    // A copy of every entry, taken under the other's shared lock.
    Component_context(const Component_context& other);
    Component_context& operator=(const Component_context&) = delete;

    // Adds the entry unless the name is present; returns whether it was added.
    bool add(const std::string& name, std::any value);

    // A copy of the entry's value; empty when the name is absent.
    std::any find(const std::string& name) const;

    // The entry's value as a T; absent when the name is absent or holds another type.
    template <typename T> std::optional<T> find_as(const std::string& name) const
    {
        const std::any value = find(name);
        if (const T* typed = std::any_cast<T>(&value))
            return *typed;
        return std::nullopt;
    }

  private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::string, std::any> entries_;
};

} // namespace keldo::cmp
