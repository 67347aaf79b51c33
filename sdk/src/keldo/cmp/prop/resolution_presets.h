// The named video resolutions that renderers and stitching streamers offer:
// a two-way table from preset number to size, and the resolution group's
// choices built from it.
#pragma once

#include "keldo/bijection.h"
#include "keldo/cmp/prop/resolution_property_group.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace keldo::cmp::prop
{

struct Resolution_size_hash
{
    std::size_t operator()(const Resolution_property_group::Value& size) const
    {
        return std::hash<std::int64_t>()((static_cast<std::int64_t>(size.first) << 32) ^
                                         static_cast<std::uint32_t>(size.second));
    }
};

class Resolution_presets
{
  public:
    using Size = Resolution_property_group::Value;

    // A number or a size used twice throws keldo::First_already_present or
    // keldo::Second_already_present; a refused preset changes nothing.
    void add(std::int32_t value, std::string name, Size size);

    // An unknown number or size throws std::out_of_range.
    const Size& size(std::int32_t value) const { return sizes_.second(value); }
    std::int32_t value(const Size& size) const { return sizes_.first(size); }
    const std::string& name(std::int32_t value) const { return names_.at(value); }

    // Every size with its preset's name, ordered by width and then height.
    Resolution_property_group::Choices choices() const;

  private:
    Bijection<std::int32_t, Size, std::hash<std::int32_t>, Resolution_size_hash> sizes_;
    std::unordered_map<std::int32_t, std::string> names_;
};

// The 23 presets from "nHD" (640 x 360) to "8K_2:1" (8192 x 4192), built once.
const Resolution_presets& resolution_presets();

} // namespace keldo::cmp::prop
