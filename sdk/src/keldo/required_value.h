// The value of an optional that must hold one, with the error text that
// callers and their logs know.
#pragma once

#include <optional>
#include <stdexcept>

namespace keldo
{

// An empty optional throws std::logic_error("Attempted to access the value
// of an uninitialized optional object.").
template <typename T> const T& required_value(const std::optional<T>& value)
{
    if (!value)
        throw std::logic_error("Attempted to access the value of an uninitialized optional object.");
    return *value;
}

} // namespace keldo
