// The two-way lookup table over ordered maps, for tables that are listed in
// order.
#pragma once

#include "keldo/bijection.h"

#include <map>

namespace keldo
{

struct Map_missing_key
{
    static constexpr const char* text = "invalid map<K, T> key";
};

template <typename First, typename Second>
using Ordered_bijection = Basic_bijection<std::map<First, Second>, std::map<Second, First>, Map_missing_key>;

} // namespace keldo
