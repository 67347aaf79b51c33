// A property declaration that several components share, or that a component
// reads back by RPC: its texts, default, limits, choices and attributes, and
// the value last read from a component.
#pragma once

#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_container.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/cmp/property_value.h"
#include "keldo/message_text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace keldo::cmp
{
class Rpc_property_reclaimer;
namespace msg
{
class Rpc_call;
}
} // namespace keldo::cmp

namespace keldo::pb::controlmessages::v1
{
class RPCRequest;
}

namespace keldo::cmp::prop
{

// The call's argument at the index read as a value of the kind. A missing
// argument is reported by the call ("No arg with index <index>."), a text
// that is no value of the kind as "Cannot parse property value '<text>'" with
// the parse error; both give false and leave the value as it was.
bool parse_rpc_unsigned_argument(const msg::Rpc_call& call, int index, std::uint32_t& value);
bool parse_rpc_real_argument(const msg::Rpc_call& call, int index, double& value);
bool parse_rpc_text_argument(const msg::Rpc_call& call, int index, std::string& value);

// Sets the call's argument at the index on the property, read as the
// property's value type. The mask that a client read in place of a secret
// keeps the secret; a missing argument or a text that is no value of the type
// is reported as parse_rpc_..._argument report it, a value that the property
// refuses with the property's exception. True when the property took a value.
bool set_property_from_rpc_argument(Property& property, const msg::Rpc_call& call, int index);

// When the source has a property of the id, the target takes that same
// property object under the id; otherwise nothing.
void copy_property_if_present(const std::string& id, Property_access& source, Property_owner_new& target);

// The parts of a text between commas: adjacent commas give empty parts,
// nothing is trimmed, and an empty text gives one empty part.
std::vector<std::string> split_comma_list(const std::string& text);

template <typename T> struct Property_choice
{
    T value;
    Message_text display_text;
    Message_text description;
};

// T is one of std::int32_t, std::uint32_t, double, std::string, Directory_path, File_path, File_size
// and bool.
template <typename T> class Property_definition_record
{
  public:
    using value_type = T;
    using Choice = Property_choice<T>;
    using Choices = std::vector<Choice>;
    // Refuses a value that the owner cannot work with, beyond its type.
    using Validator = std::function<bool(const T&)>;

    Property_definition_record(std::string id, Message_text display_name, Message_text description,
                               std::optional<Message_text> extra_text = std::nullopt,
                               std::optional<T> value = std::nullopt, Choices choices = {});

    const std::string& id() const { return id_; }
    const Message_text& display_name() const { return display_name_; }
    const Message_text& description() const { return description_; }
    const std::optional<Message_text>& extra_text() const { return extra_text_; }
    // "<description>\n\n<extra text>", or the description alone.
    Message_text full_description() const;

    // The default until a stored or a component's value is read into the record.
    const std::optional<T>& value() const { return value_; }
    void set_value(std::optional<T> value) { value_ = std::move(value); }
    // A new value and new choices; the limits are cleared.
    void set_value_and_choices(std::optional<T> value, Choices choices);

    // Used as the property's range when the record has no choices.
    void set_limits(std::optional<T> minimum, std::optional<T> maximum, std::optional<T> step);
    const std::optional<T>& minimum() const { return minimum_; }
    const std::optional<T>& maximum() const { return maximum_; }
    const std::optional<T>& step() const { return step_; }

    // The valid values at declaration, and after a read the property's valid values.
    const Choices& choices() const { return choices_; }

    const Property_attributes& attributes() const { return attributes_; }
    Property_attributes& attributes() { return attributes_; }
    // What clients learn about the current value; {"behavior": ["read_write"]}
    // until a value is read.
    const Property_attributes& value_attributes() const { return value_attributes_; }
    Property_attributes& value_attributes() { return value_attributes_; }
    // The ids of the properties that this one depends on.
    const Property_dependencies& dependencies() const { return dependencies_; }
    Property_dependencies& dependencies() { return dependencies_; }
    // "configuration_type" with the one text, and an empty "automatic_support".
    void set_configuration_type(std::string configuration_type);

    void set_validator(Validator validator) { validator_ = std::move(validator); }
    // True without a validator.
    bool is_valid(const T& value) const { return !validator_ || validator_(value); }

    // Null when the record has no value. Otherwise a single-valued property
    // with the full description, the default attributes plus the record's,
    // the record's dependencies and value attributes, and the choices as its valid values, or else the limits
    // as its range. A default outside the choices or of the wrong type throws Bad_property_value, a repeated
    // choice Bad_property_value_list.
    std::unique_ptr<Property> create_property() const;

    // Takes the stored value and its value attributes when the map has the
    // id, and otherwise clears both. The first stored text is read as the
    // kind: unsigned numbers as decimal digits after an optional sign ("-"
    // negates, as a cast to unsigned does), real numbers as decimal numbers,
    // texts as they are. A text that is no value of the kind throws
    // Bad_property_value_storage_string, an entry without texts
    // Bad_property_value; value and attributes then stay as they were.
    void read_stored_value(const Property_id_to_value_map& values);

    // Takes the component's current value, value attributes and valid
    // values; when the component lacks the property all three become empty.
    // A property without values throws std::out_of_range, one of another
    // type std::bad_variant_access.
    void read_value(const Property_access& properties);
    template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, std::uint32_t>>>
    void read_unsigned_value(const Property_access& properties)
    {
        read_value(properties);
    }
    template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, double>>>
    void read_double_value(const Property_access& properties)
    {
        read_value(properties);
    }
    template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, std::string>>>
    void read_text_and_choices(const Property_access& properties)
    {
        read_value(properties);
    }
    // Takes the component's current text and the value attributes of that
    // property; when the component lacks the property both become empty. A
    // property without values throws std::out_of_range ("invalid vector<T>
    // subscript"), one holding another alternative (a secret among them)
    // std::bad_variant_access; either leaves the record as it was.
    template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, std::string>>>
    void read_text_value(const Property_access& properties)
    {
        read_value_and_value_attributes(properties);
    }

    // The RPC "set" step: false when the first argument names another
    // property. Otherwise, when the component has the property and the record
    // a value, parses the second argument (parse_rpc_..._argument), sets it on
    // the component's property and reads the value and value attributes
    // back. A value that the validator or the property refuses is reported
    // through the call too and changes nothing, so that the answer still
    // carries the value that stays. With a reclaimer, a property whose value a
    // configurator set ("configurator" value attribute) is not set here: the
    // new value goes to that configurator as a change of this one property,
    // which applies it or has "Unable to set or configure properties with
    // ID's: <id>." reported.
    bool set_from_rpc(Property_access& properties, const keldo::pb::controlmessages::v1::RPCRequest& request,
                      const msg::Rpc_call& call, Rpc_property_reclaimer* reclaimer = nullptr);

    // The parts of a text record's value between commas; a record without
    // value throws std::bad_optional_access.
    template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, std::string>>>
    std::vector<std::string> value_as_list() const
    {
        return split_comma_list(value_.value());
    }

  private:
    void take_valid_values(const Property& property);
    void take_value(const Property& property);
    void read_value_and_value_attributes(const Property_access& properties);

    std::string id_;
    Message_text display_name_;
    Message_text description_;
    std::optional<Message_text> extra_text_;
    std::optional<T> value_;
    std::optional<T> minimum_;
    std::optional<T> maximum_;
    std::optional<T> step_;
    Choices choices_;
    Property_attributes attributes_;
    Property_attributes value_attributes_;
    Property_dependencies dependencies_;
    Validator validator_;
};

using Int_property_definition_record = Property_definition_record<std::int32_t>;
using Unsigned_property_definition_record = Property_definition_record<std::uint32_t>;
using Double_property_definition_record = Property_definition_record<double>;
using Text_property_definition_record = Property_definition_record<std::string>;
using Directory_property_definition_record = Property_definition_record<Directory_path>;
using File_path_property_definition_record = Property_definition_record<File_path>;
using Bool_property_definition_record = Property_definition_record<bool>;

extern template class Property_definition_record<std::int32_t>;
extern template class Property_definition_record<std::uint32_t>;
extern template class Property_definition_record<std::int32_t>;
extern template class Property_definition_record<double>;
extern template class Property_definition_record<std::string>;
extern template class Property_definition_record<Directory_path>;
extern template class Property_definition_record<File_path>;
extern template class Property_definition_record<File_size>;
extern template class Property_definition_record<bool>;

// When the source has the definition's property, the target takes that same
// property object under the id.
template <typename T>
void copy_property_if_present(const Property_definition_record<T>& definition, Property_access& source,
                              Property_owner_new& target)
{
    copy_property_if_present(definition.id(), source, target);
}

} // namespace keldo::cmp::prop
