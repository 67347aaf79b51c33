// A fixture plugin with a secret property ("password", default "factory")
// and a text property ("label"). RPC: "get_capabilities", "get" and "set" as
// every component answers them, and "password_is" (one argument), which
// answers the property "matches" "yes" or "no", so that a test can check the
// secret without it ever leaving the component.
#include "keldo/auth/secret.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/property_value_text.h"

#include <memory>

namespace keldo::test::plg
{

// Answers property calls through an Rpc_manager that the constructor sets up and
// process_control_message() forwards to. Two handlers are given to it: one applies "set", the
// other compares a candidate with the stored password. Both look properties up at the time of the
// call, so "password_is" judges the value that the latest "set" left behind.
class Secret_component : public keldo::cmp::plg::Plugin_component_implementation
{
  public:
    Secret_component(const keldo::cmp::plg::Plugin_callback_data& callbacks,
                     const keldo::cmp::Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        keldo::cmp::plg::refuse_stored_values(values, static_component_info());
        add_property("password", keldo::cmp::plg::make_property("Password", "The secret.",
                                                                keldo::auth::Secret("factory")));
        add_property("label", keldo::cmp::plg::make_property("Label", "An ordinary text.", "plain"));
        // The handlers capture this, which holds because the manager is a member and goes away
        // with the component.
        rpc_ = keldo::cmp::msg::make_property_rpc_manager(
            static_component_info(), property_access(),
            [this](const keldo::cmp::msg::Rpc_request& request, const keldo::cmp::msg::Rpc_call&)
            {
                const auto property = property_access().get_property(request.args(0));
                // A client may send back the mask it was shown in place of the secret. Storing
                // that would replace the real password with its mask, so such a "set" changes
                // nothing.
                if (!keldo::cmp::pb::is_mask_of_secret(*property, request.args(1)))
                    property->set_value(
                        keldo::cmp::property_value_from_string(request.args(1), property->value_type()), 0);
            });
        rpc_->set_method(
            "password_is",
            [this](const keldo::cmp::msg::Rpc_request& request, keldo::cmp::msg::Rpc_response& response)
            {
                const auto value = property_access().get_property("password")->get_value();
                // The count is checked first so that args(0) is not read from an empty list. No
                // argument, or two, therefore answers "no" and not an error. Before any "set",
                // "factory" answers "yes".
                const bool matches = request.args_size() == 1 &&
                                     std::get<keldo::auth::Secret>(value).text() == request.args(0);
                keldo::cmp::pb::to_protobuf_property(
                    "matches", keldo::cmp::Property_value(std::string(matches ? "yes" : "no")), {},
                    *response.add_propertyvalues());
            },
            {"Password is", "Whether the password is the argument.", {"candidate"}});
    }

    static const keldo::cmp::Component_info& static_component_info()
    {
        static const keldo::cmp::Component_info info("keldo::test::plg::Secret_component", {}, {},
                                                     keldo::cmp::message_processing_policy::Concurrent,
                                                     "Secret component", "Holds a secret.", {}, "");
        return info;
    }
    const keldo::cmp::Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const keldo::cmp::Component_context&) override { return true; }

    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override
    {
        // rpc_ is filled in the constructor and never reset, so it needs no null check, even
        // before initialize().
        rpc_->process_control_message(message);
    }

  private:
    std::unique_ptr<keldo::cmp::msg::Rpc_manager> rpc_;
};

} // namespace keldo::test::plg

KELDO_COMPONENT_PLUGIN(keldo::test::plg::Secret_component)
