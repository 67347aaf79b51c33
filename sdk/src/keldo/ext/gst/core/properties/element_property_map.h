// Element_property_map: the properties of one element by name, through which
// an element component writes them from RPC texts and sensors and reads them
// back into replies.
#pragma once

#include "keldo/ext/gst/core/properties/element_property.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <gst/gst.h>

#include <map>
#include <string>

namespace keldo::ext::gst::core::properties
{

class Element_property_map
{
  public:
    // The element is not owned: whoever holds the map keeps it alive while
    // the map is used, or clears the map.
    void attach(GObject* element) { element_ = element; }
    GObject* element() const { return element_; }
    // An entry per name; a name already present is only updated.
    void add_entry(const Typed_view& view);
    void clear();
    bool empty() const { return entries_.empty(); }
    bool contains(const std::string& name) const { return entries_.count(name) != 0; }

    // The text parsed by the entry's kind (a double for booleans, true above
    // 0; the text for strings; an unsigned or signed 32-bit number; a float)
    // and set as from a sensor of that type. A text that does not parse
    // throws boost::bad_lexical_cast; unknown names and kinds that take no
    // text are ignored.
    void set_from_text(const std::string& name, const std::string& text);
    // The sensor's first value of its data type, set on the property named by
    // the sensor when the type fits the property's (booleans take STRING
    // "true" in any case, and INTEGER or DOUBLE above 0). Anything else
    // changes nothing; GLib's validation keeps values out of range away.
    void set_from_sensor(const keldo::pb::container::v1::sensors::Sensor& sensor);
    // Appends one double sensor (Unknown unit, scalar, dimension [1]) with
    // the element's value of a double property of that name; nothing for
    // other kinds and unknown names.
    void read_into_reply(const std::string& name, keldo::pb::container::v1::BaseType& reply) const;

  private:
    struct Entry
    {
        std::string name;
        std::int32_t kind = value_kind::other;
        GType value_type = G_TYPE_INVALID;
    };

    GObject* element_ = nullptr;
    std::map<std::string, Entry> entries_;
};

} // namespace keldo::ext::gst::core::properties
