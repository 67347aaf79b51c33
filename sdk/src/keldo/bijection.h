// A two-way lookup table that refuses a second mapping of either side.
#pragma once

#include "keldo/exception.h"

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <unordered_map>

namespace keldo
{

// The text of the std::out_of_range that a lookup of an unmapped key throws,
// the one the standard library's own at() gives for the map kind.
struct Unordered_map_missing_key
{
    static constexpr const char* text = "invalid unordered_map<K, T> key";
};

// The table over two maps of one kind, std::unordered_map or std::map; the
// aliases below name the two forms in use.
template <typename First_to_second_map, typename Second_to_first_map, typename Missing_key>
class Basic_bijection
{
public:
    using first_to_second_map = First_to_second_map;
    using second_to_first_map = Second_to_first_map;
    using First = typename first_to_second_map::key_type;
    using Second = typename second_to_first_map::key_type;

    // Adds the pair to both maps; a first value already mapped throws
    // keldo::First_already_present, a second one keldo::Second_already_present.
    // A refused pair changes nothing.
    void insert(const First& first, const Second& second)
    {
        if (first_to_second_.count(first))
            throw First_already_present();
        if (second_to_first_.count(second))
            throw Second_already_present();
        first_to_second_.emplace(first, second);
        try
        {
            second_to_first_.emplace(second, first);
        }
        catch (...)
        {
            first_to_second_.erase(first);
            throw;
        }
    }

    // Lookups; an unmapped key throws std::out_of_range.
    const Second& second(const First& first) const
    {
        const auto it = first_to_second_.find(first);
        if (it == first_to_second_.end())
            throw std::out_of_range(Missing_key::text);
        return it->second;
    }
    const First& first(const Second& second) const
    {
        const auto it = second_to_first_.find(second);
        if (it == second_to_first_.end())
            throw std::out_of_range(Missing_key::text);
        return it->second;
    }

    // Lookups that give null for an unmapped key.
    const Second* find_second(const First& first) const
    {
        const auto it = first_to_second_.find(first);
        return it == first_to_second_.end() ? nullptr : &it->second;
    }
    const First* find_first(const Second& second) const
    {
        const auto it = second_to_first_.find(second);
        return it == second_to_first_.end() ? nullptr : &it->second;
    }

    bool contains_first(const First& first) const { return first_to_second_.count(first) != 0; }
    bool contains_second(const Second& second) const { return second_to_first_.count(second) != 0; }
    std::size_t size() const { return first_to_second_.size(); }
    bool empty() const { return first_to_second_.empty(); }

    const first_to_second_map& first_to_second() const { return first_to_second_; }
    const second_to_first_map& second_to_first() const { return second_to_first_; }

private:
    first_to_second_map first_to_second_;
    second_to_first_map second_to_first_;
};

template <typename First, typename Second, typename First_hash = std::hash<First>,
          typename Second_hash = std::hash<Second>>
using Bijection = Basic_bijection<std::unordered_map<First, Second, First_hash>,
                                  std::unordered_map<Second, First, Second_hash>,
                                  Unordered_map_missing_key>;

} // namespace keldo
