// Gst_path: the property "gst_path" that names the GStreamer element (or pad)
// a component stands for: plugin name, "/", feature name, and for a pad "/"
// and the pad's name ("coreelements/identity", "coreelements/tee/src_%u").
#pragma once

#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_id_to_value_map.h"

#include <memory>
#include <optional>
#include <string>

namespace keldo::ext::gst::core::properties
{

class Gst_path
{
  public:
    static const std::string key;          // "gst_path"
    static const std::string display_name; // "Path"
    static const std::string description;  // "The path of the current gst entity."
    static const std::string type_name;    // this class's name, for log lines

    // The empty text.
    Gst_path() = default;

    // From configured values: unset without the key, else its first text with
    // the key's value attributes. An entry without texts throws
    // keldo::Bad_property_value.
    void load(const keldo::cmp::Property_id_to_value_map& values);

    // Reading an unset value throws std::bad_optional_access.
    const std::optional<std::string>& value() const { return value_; }
    const keldo::cmp::Property_attributes& attributes() const { return attributes_; }

    // A text property of the current value (empty when unset), for the
    // components that declare it.
    std::unique_ptr<keldo::cmp::Property> create_property() const;

  private:
    std::optional<std::string> value_ = std::string();
    keldo::cmp::Property_attributes attributes_;
};

} // namespace keldo::ext::gst::core::properties
