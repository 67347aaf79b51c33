// The user name and password with which a component logs in to a device,
// declared as the two properties "username" and "password" (the password a
// secret that clients and log lines see masked).
#pragma once

#include "keldo/cmp/property_container.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/message_text.h"

#include <optional>
#include <string>
#include <utility>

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
struct Username_password
{
};

// "username" and "password".
const std::string& username_property_id();
const std::string& password_property_id();

class Credentials_property_definition_record
{
  public:
    // The user name and the password.
    using Value = std::pair<std::string, std::string>;

    // With a choice description each property offers its current value as
    // its one valid value, described by it.
    explicit Credentials_property_definition_record(
        std::optional<Value> value = std::nullopt,
        std::optional<Message_text> choice_description = std::nullopt);

    const Message_text& username_display_name() const { return username_display_name_; }
    const Message_text& username_description() const { return username_description_; }
    const Message_text& password_display_name() const { return password_display_name_; }
    const Message_text& password_description() const { return password_description_; }
    const std::optional<Message_text>& choice_description() const { return choice_description_; }

    // The default until a stored or a component's value is read into the record.
    const std::optional<Value>& value() const { return value_; }
    void set_value(std::optional<Value> value) { value_ = std::move(value); }

    // The value when both its user name and its password are non-empty:
    // anything else means that no credentials are used.
    std::optional<Value> credentials() const;

    // Without a value adds nothing. Otherwise adds "username" (a text) and
    // "password" (a secret) in this order. The password's valid value, when
    // there is one, has an empty name so that no list shows it.
    void add_definitions(Property_owner& owner) const;

    // Takes both stored texts when both are stored, and otherwise clears the
    // value (a default is dropped when only one of the two is stored). An
    // entry without texts throws Bad_property_value.
    void read_stored_value(const Property_id_to_value_map& values);

    // Takes the component's user name and password when it has both
    // properties, and otherwise clears the value. A value of another type
    // throws std::bad_variant_access, a property without values
    // std::out_of_range.
    void read_value(const Property_access& properties);

    // Hands both property objects, username first, to the target when the
    // source has both; otherwise nothing.
    void copy_properties(Property_access& source, Property_owner_new& target) const;

    // The RPC "set" step: false unless the first argument is "username" or
    // "password". When the component has both properties and the record a
    // value, sets the second argument on the named property and keeps it in
    // the value; the mask that a client read in place of the password stands
    // for the password it hid and changes nothing. A missing second argument
    // or a value the property refuses is reported through the call.
    bool set_from_rpc(Property_access& properties, const keldo::pb::controlmessages::v1::RPCRequest& request,
                      const msg::Rpc_call& call);

  private:
    Message_text username_display_name_;
    Message_text username_description_;
    Message_text password_display_name_;
    Message_text password_description_;
    std::optional<Value> value_;
    std::optional<Message_text> choice_description_;
};

} // namespace keldo::cmp::prop
