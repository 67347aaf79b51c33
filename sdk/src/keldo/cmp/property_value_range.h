// The numeric range of a property: optional minimum, maximum and step that
// every value set on the property is brought into.
#pragma once

#include "keldo/cmp/property_value.h"

#include <cstdint>
#include <optional>

namespace keldo::cmp
{

class Property_value_range
{
  public:
    // The empty range: no type, changes nothing.
    Property_value_range() = default;

    // The type is that of the first present bound; it must be Int, Unsigned_int
    // or Double and shared by all present bounds (else Bad_property_value_type).
    // An invalid range throws Bad_property_value: maximum below minimum, a step
    // without minimum, a negative step, or a step of 0 unless minimum and
    // maximum are present and equal.
    Property_value_range(std::optional<Property_value> minimum, std::optional<Property_value> maximum,
                         std::optional<Property_value> step);

    const std::optional<Property_value>& minimum() const { return minimum_; }
    const std::optional<Property_value>& maximum() const { return maximum_; }
    const std::optional<Property_value>& step() const { return step_; }
    const std::optional<std::int32_t>& type() const { return type_; }

    // Brings a value into the range: down to the maximum, up to the minimum,
    // then onto the nearest step above the minimum (halves away from zero),
    // taking one step off when that lands above the maximum. A value of another
    // alternative than the range's throws std::bad_variant_access; for int and
    // unsigned values a step count that does not fit the type throws
    // keldo::Bad_cast_to. A double range refuses NaN, which no bound can
    // bring into it, with Bad_property_value.
    void apply(Property_value& value) const;

  private:
    std::optional<Property_value> minimum_;
    std::optional<Property_value> maximum_;
    std::optional<Property_value> step_;
    std::optional<std::int32_t> type_;
};

} // namespace keldo::cmp
