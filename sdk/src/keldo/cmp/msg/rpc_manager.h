// Remote procedure calls of a component, an extension runnable or a service
// node: a table of named methods and the properties that clients may read and
// change over RPC. Failures travel back as texts in the answer.
#pragma once

#include "keldo/cmp/component_info.h"
#include "keldo/cmp/property_container.h"
#include "keldo/cmp/property_container_subject.h"
#include "keldo/message_text.h"
// Handlers read requests and fill responses: both are complete here.
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace keldo::pb::controlmessages::v1
{
class MessageBase;
} // namespace keldo::pb::controlmessages::v1

namespace keldo::cmp::msg
{

using Rpc_request = keldo::pb::controlmessages::v1::RPCRequest;
using Rpc_response = keldo::pb::controlmessages::v1::RPCResponse;

// Property ids that the standard methods never list, read or return.
using Property_id_set = std::unordered_set<std::string>;

// "instance_id", "component_start_failure_handling" and "user_data".
const Property_id_set& base_property_ids();
Property_id_set with_base_property_ids(Property_id_set ids);

struct Rpc_method_info
{
    Message_text display_name;
    Message_text description;
    std::vector<std::string> argument_descriptions;
};

// Answers one request by filling its response.
using Rpc_handler = std::function<void(const Rpc_request& request, Rpc_response& response)>;

// One request being answered; does not own the messages. Every report does
// nothing when there is no response.
class Rpc_call
{
  public:
    Rpc_call(const Rpc_request& request, Rpc_response* response, std::string recipient_label);

    const Rpc_request& request() const { return *request_; }
    Rpc_response* response() const { return response_; }
    const std::string& recipient_label() const { return recipient_label_; }

    // "<label>: Error in RPC method '<method>': <text>".
    void report_error(const std::string& text) const;
    // "<label>: Exception in RPC method '<method>': <what>".
    void report_exception(const std::exception& e) const;
    // "<label>: Exception in RPC method '<method>': <text>: <what>".
    void report_exception(const std::string& text, const std::exception& e) const;

    // The argument at the index, or null after reporting "No arg with index <index>.".
    const std::string* get_argument(int index) const;
    // The text of the first value of the request's property with the key, or
    // nothing after reporting "No property with key '<key>'." or "No value in
    // property.".
    std::optional<std::string> get_property_text(const std::string& key) const;

    // Appends the property's values under the id to the response; values of a
    // secret property are masked.
    void add_property_value(const std::string& id, const Property& property) const;
    // Appends a property of the id with the one text value.
    void add_property_text(const std::string& id, const std::string& text) const;

  private:
    const Rpc_request* request_;
    Rpc_response* response_;
    std::string recipient_label_;
};

// What a component does of an RPC "set" of two or more arguments: change the
// property named by the first argument to the second, reporting through the
// call.
using Rpc_set_step = std::function<void(const Rpc_request& request, const Rpc_call& call)>;

// Where "get" stands among the methods of a component's property face (the
// order of registration is the order of the method list that clients read),
// or that the face has none.
enum class Rpc_get_method
{
    before_set,
    after_set,
    none,
};

class Rpc_manager : public Property_owner
{
  public:
    // A component's manager: named after the description's display name, with
    // the component's properties readable and settable over RPC. The owner is
    // not owned and must outlive the manager.
    Rpc_manager(const Component_info& info, Property_access* owner);
    // A stand-alone manager, without owner.
    explicit Rpc_manager(std::string name);

    // RPC-only properties, kept in the manager's own container.
    void add_property(std::string id, std::unique_ptr<Property> property) override;
    void set_property(const std::string& id, std::unique_ptr<Property> property) override;
    Property_container_subject& properties() { return properties_; }

    // Registration replaces an existing method of the same name. The table is
    // filled while the owner is built; it is not locked while requests run.
    void set_method(const std::string& name, Rpc_handler handler, Rpc_method_info info);
    // Run before "get_capabilities" and "get" answer, so that RPC-only
    // properties can be brought up to date with the owner's state first.
    void set_refresh_hook(std::function<void()> hook) { refresh_hook_ = std::move(hook); }

    // "get_capabilities": the property definitions and the method list.
    void add_get_capabilities_method(Property_id_set excluded);
    // "get": the values of the properties named by the arguments.
    void add_get_property_values_method(Property_id_set excluded);
    // "set", with the owner's own handler that changes the value.
    void add_method(Rpc_handler handler, Rpc_method_info info);
    // What a "set" handler calls after the change so that the answer carries
    // the value actually set.
    Rpc_handler make_set_property_value_handler(Property_id_set excluded);
    // The standard face of a component over its properties, in one call:
    // "get_capabilities", "get" and, given a step, "set", none of which
    // lists, reads or answers a hidden id. "set" ignores a request of fewer
    // than two arguments; otherwise it runs the step and then answers with
    // the current value of the property named by the first argument.
    void add_property_face(Property_id_set hidden, Rpc_set_step set_step = {},
                           Rpc_get_method get = Rpc_get_method::before_set);

    // Appends the description of every registered method to the response.
    void add_method_descriptions(Rpc_response& response) const;

    // "<name> '<instance id>'" when the owner has an "instance_id", else the name.
    std::string get_instance_id() const;
    Rpc_call make_call(const Rpc_request& request, Rpc_response* response) const;

    // Answers every RPC request of a REMOTE_PROCEDURE_CALL message with one
    // response in the same message; other messages are left untouched.
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message);

    // The descriptions of the three standard methods.
    static const Rpc_method_info& get_capabilities_method_info();
    static const Rpc_method_info& get_property_values_method_info();
    static const Rpc_method_info& set_property_value_method_info();

  private:
    struct Method
    {
        Rpc_handler handler;
        Rpc_method_info info;
    };

    void answer_capabilities(const Property_id_set& excluded, Rpc_response& response) const;
    void answer_property_values(const Property_id_set& excluded, const Rpc_request& request,
                                Rpc_response& response) const;
    void add_property_value(const Property_id_set& excluded, const Rpc_call& call,
                            const std::string& id) const;

    std::string name_;
    Property_access* owner_;
    Property_container_subject properties_;
    std::unordered_map<std::string, Method> methods_;
    std::function<void()> refresh_hook_;
};

// A component's manager with the property face over the base properties
// hidden.
std::unique_ptr<Rpc_manager> make_property_rpc_manager(const Component_info& info,
                                                       Property_access& properties, Rpc_set_step set_step);

} // namespace keldo::cmp::msg
