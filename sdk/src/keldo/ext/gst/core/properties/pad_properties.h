// The properties that only the pad components read: whether a queue follows
// a source pad, and the name of an always pad. Both are read from the
// discoverer's initial values like Gst_path.
#pragma once

#include "keldo/required_value.h"

#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_id_to_value_map.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace keldo::ext::gst::core::properties
{

class Add_queue_property
{
  public:
    static const std::string key;          // "add_queue_id"
    static const std::string display_name; // "Add Queue"
    static const std::string description;
    static const std::string type_name;

    // False until loaded.
    Add_queue_property() = default;

    // Unset without the key; else its first stored text, "0" or "1", with the
    // key's value attributes. Any other text throws
    // keldo::Bad_property_value_storage_string and leaves the value as it
    // was; an entry without texts throws keldo::Bad_property_value.
    void load(const keldo::cmp::Property_id_to_value_map& values);

    const std::optional<bool>& value() const { return value_; }
    const keldo::cmp::Property_attributes& attributes() const { return attributes_; }
    // A boolean property of the current value (false when unset).
    std::unique_ptr<keldo::cmp::Property> create_property() const;

  private:
    std::optional<bool> value_ = false;
    keldo::cmp::Property_attributes attributes_;
};

class Always_pad_name
{
  public:
    static const std::string key;          // "gst_always_pads"
    static const std::string display_name; // "Always Pad name"
    static const std::string description;  // "The name the 'always' pad."
    static const std::string type_name;

    // The empty text until loaded.
    Always_pad_name() = default;

    // Unset without the key, and unset (then thrown as Gst_path does) for
    // an entry without texts; else its first text with the attributes.
    void load(const keldo::cmp::Property_id_to_value_map& values);

    const std::optional<std::string>& value() const { return value_; }
    const keldo::cmp::Property_attributes& attributes() const { return attributes_; }

  private:
    std::optional<std::string> value_ = std::string();
    keldo::cmp::Property_attributes attributes_;
};

// The value of a setting that must be there; an unset one throws
// std::logic_error("Attempted to access the value of an uninitialized
// optional object.").
template <typename T> const T& required(const std::optional<T>& value)
{
    return keldo::required_value(value);
}

} // namespace keldo::ext::gst::core::properties
