// The resolution group: a video resolution shown either as one text property
// "resolution" of the form width "x" height, chosen from a list, or as the two
// unsigned properties "resolution_width" and "resolution_height". Groups that
// a component carries more than once give their keys a suffix.
#pragma once

#include "keldo/cmp/property_container.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/message_text.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::cmp::msg
{
class Rpc_call;
}

namespace keldo::pb::controlmessages::v1
{
class RPCRequest;
}

namespace keldo::cmp::prop
{

// Tag that names the group in log lines.
struct Resolution
{
};

class Resolution_property_group
{
  public:
    // Width and height.
    using Value = std::pair<std::int32_t, std::int32_t>;
    // The allowed resolutions in ascending order, each with its description.
    using Choices = std::map<Value, Message_text>;

    struct Keys
    {
        std::string resolution = "resolution";
        std::string width = "resolution_width";
        std::string height = "resolution_height";
    };
    struct Display_names
    {
        Message_text resolution = "Resolution";
        Message_text width = "Width";
        Message_text height = "Height";
    };

    // "resolution", "resolution_width" and "resolution_height".
    explicit Resolution_property_group(std::optional<Value> value = std::nullopt,
                                       std::optional<Choices> choices = std::nullopt);
    // A group of other keys and names, such as one of several in a component.
    Resolution_property_group(Keys keys, Display_names display_names,
                              std::optional<Value> value = std::nullopt);
    // The three keys with the suffix after each ("resolution1", "resolution_width1", ...).
    static Keys suffixed_keys(const std::string& suffix);

    const Keys& keys() const { return keys_; }
    const Display_names& display_names() const { return display_names_; }
    const std::optional<Value>& value() const { return value_; }
    void set_value(std::optional<Value> value) { value_ = std::move(value); }
    const std::optional<Choices>& choices() const { return choices_; }

    // The allowed resolutions with their names: a non-empty list makes its
    // first entry the value, an empty one clears the list and the value.
    void set_allowed_resolutions(Choices resolutions);

    // Without a value adds nothing. With choices one text property
    // "resolution" whose valid values are the choices written as resolution
    // texts; without them the unsigned "resolution_width" and
    // "resolution_height", in this order.
    void add_definitions(Property_owner& owner) const;

    // "resolution" present, or both "resolution_width" and "resolution_height".
    bool has_properties(const Property_access& properties) const;

    // From the component: the "resolution" text parsed as a resolution text,
    // else width and height when both exist, else no value. The parse errors
    // of parse_resolution_text pass through.
    void read(const Property_access& properties);

    // From stored values, in the same order: the "resolution" text, else the
    // width and height texts read as integers (boost::bad_lexical_cast for
    // another text), else no value.
    void read_stored_value(const Property_id_to_value_map& values);

    // The RPC "set" step: false unless the first argument is one of the
    // group's ids. With a value and its properties as the component shows
    // them, a width or a height sets that property and keeps the other part
    // of the value; a "resolution" text sets the property and is parsed into
    // the value. A text that does not parse, or a value refused, is reported
    // through the call.
    bool set_from_rpc(Property_access& properties, const keldo::pb::controlmessages::v1::RPCRequest& request,
                      const msg::Rpc_call& call);

    // Hands the "resolution" property object to the target when the source
    // has it, else both width and height when the source has both; otherwise
    // nothing.
    void copy_properties(Property_access& source, Property_owner_new& target) const;

  private:
    Keys keys_;
    Display_names display_names_;
    std::optional<Value> value_;
    std::optional<Choices> choices_;
};

// The same class where a component carries several resolution groups.
using Repeatable_resolution = Resolution_property_group;

// A resolution text under "resolution" (or a suffixed "resolution<s>") set on
// a component that shows the size as "resolution_width<s>" and
// "resolution_height<s>" instead: both take the text's parts, as reading the
// group from stored values does. The keys set, none when the key is no
// resolution key or the component lacks either size; a text that does not
// parse throws as parse_resolution_text does, a negative size
// std::out_of_range, a size the property refuses its Bad_property_value.
std::vector<std::string> set_resolution_as_size(Property_access& properties, const std::string& key,
                                                const std::string& text);

// Width, "x", height, in decimal digits without blanks ("1920x1080").
std::string resolution_text(const Resolution_property_group::Value& value);
// The text split at every "x", its first two parts read as decimal integers
// (an optional sign and digits only; further parts are not read). Fewer than
// two parts throw std::out_of_range, a part that is no integer
// boost::bad_lexical_cast.
Resolution_property_group::Value parse_resolution_text(const std::string& text);

} // namespace keldo::cmp::prop
