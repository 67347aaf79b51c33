#include "keldo/cmp/msg/rpc_manager.h"

#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

namespace keldo::cmp::msg
{

namespace proto = keldo::pb::controlmessages::v1;

const Property_id_set& base_property_ids()
{
    static const Property_id_set ids = {"instance_id", "component_start_failure_handling", "user_data"};
    return ids;
}

Property_id_set with_base_property_ids(Property_id_set ids)
{
    ids.insert(base_property_ids().begin(), base_property_ids().end());
    return ids;
}

Rpc_call::Rpc_call(const Rpc_request& request, Rpc_response* response, std::string recipient_label)
    : request_(&request), response_(response), recipient_label_(std::move(recipient_label))
{
}

void Rpc_call::report_error(const std::string& text) const
{
    if (response_)
        response_->add_errors(
            format("%s: Error in RPC method '%s': %s", recipient_label_, request_->method(), text).str());
}

void Rpc_call::report_exception(const std::exception& e) const
{
    if (response_)
        response_->add_errors(
            format("%s: Exception in RPC method '%s': %s", recipient_label_, request_->method(), e.what())
                .str());
}

void Rpc_call::report_exception(const std::string& text, const std::exception& e) const
{
    if (response_)
        response_->add_errors(format("%s: Exception in RPC method '%s': %s: %s", recipient_label_,
                                     request_->method(), text, e.what())
                                  .str());
}

const std::string* Rpc_call::get_argument(int index) const
{
    if (index < 0 || index >= request_->args_size())
    {
        report_error(format("No arg with index %s.", std::to_string(index)).str());
        return nullptr;
    }
    return &request_->args(index);
}

std::optional<std::string> Rpc_call::get_property_text(const std::string& key) const
{
    for (const auto& property : request_->properties())
    {
        if (property.key() != key)
            continue;
        if (property.values_size() == 0 || !property.values(0).has_stringvalue())
        {
            report_error("No value in property.");
            return std::nullopt;
        }
        return property.values(0).stringvalue();
    }
    report_error(format("No property with key '%s'.", key).str());
    return std::nullopt;
}

void Rpc_call::add_property_text(const std::string& id, const std::string& text) const
{
    if (!response_)
        return;
    auto& property = *response_->add_propertyvalues();
    property.set_key(id);
    property.add_values()->set_stringvalue(text);
}

void Rpc_call::add_property_value(const std::string& id, const Property& property) const
{
    // Clients read these answers: secret values never leave in the clear.
    if (response_)
        pb::to_protobuf_property(id, property, *response_->add_propertyvalues(), pb::Secret_values::masked);
}

Rpc_manager::Rpc_manager(const Component_info& info, Property_access* owner)
    : name_(info.display_name().str()), owner_(owner)
{
}

Rpc_manager::Rpc_manager(std::string name) : name_(std::move(name)), owner_(nullptr) {}

void Rpc_manager::add_property(std::string id, std::unique_ptr<Property> property)
{
    properties_.add_property(std::move(id), std::shared_ptr<Property>(std::move(property)));
}

void Rpc_manager::set_property(const std::string& id, std::unique_ptr<Property> property)
{
    properties_.set_property(id, std::shared_ptr<Property>(std::move(property)));
}

void Rpc_manager::set_method(const std::string& name, Rpc_handler handler, Rpc_method_info info)
{
    methods_[name] = Method{std::move(handler), std::move(info)};
}

void Rpc_manager::add_get_capabilities_method(Property_id_set excluded)
{
    set_method(
        "get_capabilities",
        [this, excluded = std::move(excluded)](const Rpc_request&, Rpc_response& response)
        {
            if (refresh_hook_)
                refresh_hook_();
            answer_capabilities(excluded, response);
        },
        get_capabilities_method_info());
}

void Rpc_manager::add_get_property_values_method(Property_id_set excluded)
{
    set_method(
        "get",
        [this, answer = make_set_property_value_handler(std::move(excluded))](const Rpc_request& request,
                                                                              Rpc_response& response)
        {
            if (refresh_hook_)
                refresh_hook_();
            answer(request, response);
        },
        get_property_values_method_info());
}

void Rpc_manager::add_method(Rpc_handler handler, Rpc_method_info info)
{
    set_method("set", std::move(handler), std::move(info));
}

Rpc_handler Rpc_manager::make_set_property_value_handler(Property_id_set excluded)
{
    return [this, excluded = std::move(excluded)](const Rpc_request& request, Rpc_response& response)
    { answer_property_values(excluded, request, response); };
}

void Rpc_manager::add_property_face(Property_id_set hidden, Rpc_set_step set_step, Rpc_get_method get)
{
    add_get_capabilities_method(hidden);
    if (get == Rpc_get_method::before_set)
        add_get_property_values_method(hidden);
    if (set_step)
        add_method(
            [this, step = std::move(set_step), answer = make_set_property_value_handler(hidden)](
                const Rpc_request& request, Rpc_response& response)
            {
                if (request.args_size() < 2)
                    return;
                step(request, make_call(request, &response));
                answer(request, response);
            },
            set_property_value_method_info());
    if (get == Rpc_get_method::after_set)
        add_get_property_values_method(std::move(hidden));
}

std::string Rpc_manager::get_instance_id() const
{
    if (owner_)
    {
        const auto instance_id = owner_->find_property("instance_id");
        if (instance_id && instance_id->value_count() > 0)
            return format("%s '%s'", name_, property_value_to_string(instance_id->get_value())).str();
    }
    return name_;
}

Rpc_call Rpc_manager::make_call(const Rpc_request& request, Rpc_response* response) const
{
    return Rpc_call(request, response, get_instance_id());
}

void Rpc_manager::process_control_message(proto::MessageBase& message)
{
    if (!message.has_request() || message.request().type() != proto::REMOTE_PROCEDURE_CALL)
        return;
    const auto* requests =
        keldo::pb::controlmessages::find_request_body(message, proto::RPCRequestMessage::RPCRequest);
    if (!requests)
        return;
    proto::RPCResponseMessage& responses =
        *keldo::pb::controlmessages::make_response(message).MutableExtension(
            proto::RPCResponseMessage::RPCResponse);
    for (const Rpc_request& request : requests->requests())
    {
        Rpc_response& response = *responses.add_response();
        if (request.has_id())
            response.set_id(request.id());
        if (!request.has_method())
        {
            response.add_errors(format("%s: No RPC method", get_instance_id()).str());
            continue;
        }
        const auto method = methods_.find(request.method());
        if (method == methods_.end())
        {
            make_call(request, &response).report_error("Unhandled RPC method.");
            continue;
        }
        try
        {
            method->second.handler(request, response);
        }
        catch (const std::exception& e)
        {
            make_call(request, &response).report_exception(e);
        }
    }
}

void Rpc_manager::answer_capabilities(const Property_id_set& excluded, Rpc_response& response) const
{
    const auto describe = [&](const Property_access& properties)
    {
        for (const std::string& id : properties.get_property_ids())
        {
            if (excluded.count(id) != 0)
                continue;
            // A property removed since the ids were read is left out.
            if (const auto property = properties.find_property(id))
                pb::to_property_definition(id, *property, *response.add_properties(),
                                           pb::Secret_values::masked);
        }
    };
    if (owner_)
        describe(*owner_);
    describe(properties_);
    add_method_descriptions(response);
}

void Rpc_manager::add_method_descriptions(Rpc_response& response) const
{
    for (const auto& [name, method] : methods_)
    {
        proto::RPCMethodDescription& description = *response.add_methoddescriptions();
        description.set_name(name);
        description.set_displayname(method.info.display_name.str());
        description.set_description(method.info.description.str());
        for (const std::string& argument : method.info.argument_descriptions)
            description.add_inputpropertykeys(argument);
    }
}

void Rpc_manager::answer_property_values(const Property_id_set& excluded, const Rpc_request& request,
                                         Rpc_response& response) const
{
    const Rpc_call call = make_call(request, &response);
    if (request.method() == "get")
    {
        for (const std::string& id : request.args())
            add_property_value(excluded, call, id);
    }
    else if (request.method() == "set" && request.args_size() > 0)
    {
        add_property_value(excluded, call, request.args(0));
    }
}

void Rpc_manager::add_property_value(const Property_id_set& excluded, const Rpc_call& call,
                                     const std::string& id) const
{
    if (excluded.count(id) != 0)
        return;
    std::shared_ptr<const Property> property;
    if (owner_)
        property = static_cast<const Property_access&>(*owner_).find_property(id);
    if (!property)
        property = properties_.find_property(id);
    if (property)
        call.add_property_value(id, *property);
}

const Rpc_method_info& Rpc_manager::get_capabilities_method_info()
{
    static const Rpc_method_info info{
        "Get RPC Capabilities",
        "Return a list of properties that can be manipulated using RPC.\n\n"
        "In addition, return a list of availabe RPC methods and their descriptions.",
        {}};
    return info;
}

const Rpc_method_info& Rpc_manager::get_property_values_method_info()
{
    static const Rpc_method_info info{
        "Get RPC Property Values",
        "Return the values of the properties whose ID's are given as arguments.",
        {}};
    return info;
}

const Rpc_method_info& Rpc_manager::set_property_value_method_info()
{
    static const Rpc_method_info info{"Set RPC Property Value",
                                      "Given the property ID and value as the first and second argument, set "
                                      "the RPC property to that value.\n\n"
                                      "Return the value to which the property is actually set.",
                                      {}};
    return info;
}

std::unique_ptr<Rpc_manager> make_property_rpc_manager(const Component_info& info,
                                                       Property_access& properties, Rpc_set_step set_step)
{
    auto manager = std::make_unique<Rpc_manager>(info, &properties);
    manager->add_property_face(base_property_ids(), std::move(set_step));
    return manager;
}

} // namespace keldo::cmp::msg
