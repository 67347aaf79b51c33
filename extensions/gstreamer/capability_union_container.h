// The capability properties of a discovered pad component: "Capability",
// whose choices are the display names of all caps structures of the pad
// template, and one text property per caps field, merged over the
// structures ("-- auto --" always the value, and the choice of the texts
// met where the field is a string, a list of strings or a Boolean).
#pragma once

#include "keldo/cmp/simple_property_container.h"
#include "keldo/ext/gst/core/views.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace keldo::xtn::gstreamer
{

class Capability_union_container
{
  public:
    Capability_union_container();

    // Records the structure's display name and every field. True.
    bool add(const keldo::ext::gst::core::Caps_structure& structure);
    // Adds "Capability", then one property per field key in byte order.
    void add_properties(keldo::cmp::Simple_property_container& container) const;

    const std::vector<std::string>& capability_names() const { return capability_names_; }
    const std::map<std::string, std::int32_t>& key_kinds() const { return key_kinds_; }
    const std::map<std::string, std::set<std::string>>& key_values() const { return key_values_; }

  private:
    void add_field(const std::string& structure_name, const keldo::ext::gst::core::Caps_field& field);

    std::vector<std::string> capability_names_;
    std::map<std::string, std::int32_t> key_kinds_;
    std::map<std::string, std::set<std::string>> key_values_;
};

// A text property with its choices in byte order (none: no choices).
std::unique_ptr<keldo::cmp::Property> make_text_choice_property(const std::string& display_name,
                                                                const std::string& description,
                                                                const std::string& value,
                                                                const std::set<std::string>& choices);

} // namespace keldo::xtn::gstreamer
