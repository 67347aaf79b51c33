#include "keldo/cmp/prop/credentials_property_group.h"

#include "keldo/auth/secret.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/exception.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include <memory>
#include <variant>

namespace keldo::cmp::prop
{

namespace
{

std::unique_ptr<Property> make_credential_property(const Message_text& display_name,
                                                   const Message_text& description, Property_value value,
                                                   const Message_text& choice_name,
                                                   const std::optional<Message_text>& choice_description,
                                                   bool secret)
{
    Property_attributes attributes = default_property_attributes();
    if (secret)
        add_secret_attribute(attributes);
    if (choice_description)
    {
        Property_value_list valid_values;
        valid_values.add(value, choice_name, *choice_description);
        return std::make_unique<Property>(display_name, description, std::move(value),
                                          std::move(valid_values), Property_dependencies(),
                                          std::move(attributes), Property_attributes(), Property::single);
    }
    return std::make_unique<Property>(display_name, description, std::move(value), Property_value_range(),
                                      Property_dependencies(), std::move(attributes), Property_attributes(),
                                      Property::single);
}

} // namespace

const std::string& username_property_id()
{
    static const std::string id = "username";
    return id;
}

const std::string& password_property_id()
{
    static const std::string id = "password";
    return id;
}

Credentials_property_definition_record::Credentials_property_definition_record(
    std::optional<Value> value, std::optional<Message_text> choice_description)
    : username_display_name_("Username"), username_description_("Username."),
      password_display_name_("Password"), password_description_("Password."), value_(std::move(value)),
      choice_description_(std::move(choice_description))
{
}

std::optional<Credentials_property_definition_record::Value>
Credentials_property_definition_record::credentials() const
{
    if (!value_ || value_->first.empty() || value_->second.empty())
        return std::nullopt;
    return value_;
}

void Credentials_property_definition_record::add_definitions(Property_owner& owner) const
{
    if (!value_)
        return;
    auto username =
        make_credential_property(username_display_name_, username_description_, Property_value(value_->first),
                                 Message_text(value_->first, false), choice_description_, false);
    auto password = make_credential_property(password_display_name_, password_description_,
                                             Property_value(keldo::auth::Secret(value_->second)),
                                             Message_text(std::string(), false), choice_description_, true);
    owner.add_property(username_property_id(), std::move(username));
    owner.add_property(password_property_id(), std::move(password));
}

void Credentials_property_definition_record::read_stored_value(const Property_id_to_value_map& values)
{
    if (!values.count(username_property_id()) || !values.count(password_property_id()))
    {
        value_.reset();
        return;
    }
    value_ = Value(first_stored_text(values, username_property_id(), username_display_name_.str()),
                   first_stored_text(values, password_property_id(), password_display_name_.str()));
}

void Credentials_property_definition_record::read_value(const Property_access& properties)
{
    const auto username = properties.find_property(username_property_id());
    const auto password = properties.find_property(password_property_id());
    if (!username || !password)
    {
        value_.reset();
        return;
    }
    value_ = Value(std::get<std::string>(username->get_value()),
                   std::get<keldo::auth::Secret>(password->get_value()).text());
}

void Credentials_property_definition_record::copy_properties(Property_access& source,
                                                             Property_owner_new& target) const
{
    auto username = source.find_property(username_property_id());
    auto password = source.find_property(password_property_id());
    if (!username || !password)
        return;
    target.add_property(username_property_id(), std::move(username));
    target.add_property(password_property_id(), std::move(password));
}

bool Credentials_property_definition_record::set_from_rpc(
    Property_access& properties, const keldo::pb::controlmessages::v1::RPCRequest& request,
    const msg::Rpc_call& call)
{
    if (request.args_size() < 1)
        return false;
    const std::string& id = request.args(0);
    const bool is_username = id == username_property_id();
    if (!is_username && id != password_property_id())
        return false;
    const auto username = properties.find_property(username_property_id());
    const auto password = properties.find_property(password_property_id());
    if (!username || !password || !value_)
        return true;
    const std::string* text = call.get_argument(1);
    if (!text)
        return true;
    try
    {
        if (is_username)
        {
            username->set_value(Property_value(*text));
            value_->first = std::get<std::string>(username->get_value());
        }
        else if (!pb::is_mask_of_secret(*password, *text))
        {
            password->set_value(Property_value(keldo::auth::Secret(*text)));
            value_->second = std::get<keldo::auth::Secret>(password->get_value()).text();
        }
    }
    catch (const Bad_property_value& e)
    {
        call.report_exception(e);
    }
    return true;
}

} // namespace keldo::cmp::prop
