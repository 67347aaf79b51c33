// A two-way lookup table over ordered maps that refuses a second mapping of
// either side, for tables that are listed in order.
#pragma once

#include "keldo/exception.h"

#include <cstddef>
#include <map>
#include <stdexcept>

namespace keldo
{

template <typename First, typename Second> class Ordered_bijection
{
  public:
    using first_to_second_map = std::map<First, Second>;
    using second_to_first_map = std::map<Second, First>;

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

    // Lookups; an unmapped key throws std::out_of_range "invalid map<K, T> key".
    const Second& second(const First& first) const
    {
        const auto it = first_to_second_.find(first);
        if (it == first_to_second_.end())
            throw std::out_of_range("invalid map<K, T> key");
        return it->second;
    }
    const First& first(const Second& second) const
    {
        const auto it = second_to_first_.find(second);
        if (it == second_to_first_.end())
            throw std::out_of_range("invalid map<K, T> key");
        return it->second;
    }
    // Null for an unmapped key.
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

    std::size_t size() const { return first_to_second_.size(); }
    const first_to_second_map& first_to_second() const { return first_to_second_; }
    const second_to_first_map& second_to_first() const { return second_to_first_; }

  private:
    first_to_second_map first_to_second_;
    second_to_first_map second_to_first_;
};

} // namespace keldo
