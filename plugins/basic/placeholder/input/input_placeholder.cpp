// The Input Placeholder: sends from "output" every message that the Output
// Placeholders of the pipeline with the same identifier receive. At each
// initialize it subscribes its hidden input "internal_input" to their hidden
// outputs "internal_output".
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/plg/basic/placeholder_identifier.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/log/logger.h"
#include "keldo/sch/pipe_connection_check.h"

#include <memory>
#include <vector>

namespace keldo::cmp::plg::basic::placeholder::input
{

// Delivers an Output Placeholder's messages to this placeholder's host
// component as inputs on "internal_input". It tracks the component: once the
// component is gone, deliveries stop by themselves.
class Link_receiver final : public Component::Output_receiver
{
  public:
    // Takes a shared pointer but keeps only a weak one, so a subscription never extends the life
    // of the host component.
    explicit Link_receiver(const std::shared_ptr<Component>& own) : own_(own) {}

    // Passes the message on under the source id it arrived with, wrapped in a new delivery record.
    // From "internal_input" it then reaches process_message of the host's implementation, which
    // sends it from "output".
    void receive_output(const Component::Input_message& output, const std::string& source_id) override
    {
        // The locked pointer keeps the component alive for the whole receive call. If the
        // component has already gone, the message is dropped without an error.
        if (const auto own = own_.lock())
            own->receive("internal_input", output, Delivery_record{source_id});
    }

  private:
    std::weak_ptr<Component> own_;
};

// Joins both ends of the hidden link: initialize finds the matching Output Placeholders and hands
// each a Link_receiver, and process_message sends out what those receivers deliver.
class Input_placeholder final : public Plugin_component_implementation
{
  public:
    // The identifier comes from the same shared definition that Output_placeholder uses, so both
    // sides offer the same property for matching.
    Input_placeholder(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), identifier_(placeholder_identifier_definition())
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group<Input_placeholder>(*this, identifier_);
    }

    // Drops the connections while the rest of the object is still whole; identifier_ and the base
    // class are destroyed only after this body.
    ~Input_placeholder() override { subscriptions_.clear(); }

    static const Component_info& static_component_info()
    {
        // Built once, on the first call, and shared by all instances. The type from
        // input_placeholder_type() is also what Output_placeholder searches for, and
        // "internal_input" is repeated as a literal in Link_receiver and initialize, so these must
        // change together.
        static const Component_info info(
            input_placeholder_type(),
            builtin::make_pipes({{"internal_input", {message_type::any()}, "", ""}}),
            builtin::make_pipes({{"output",
                                  {message_type::any()},
                                  "Output",
                                  "Outputs messages sent to a matching Output Placeholder."}}),
            message_processing_policy::Concurrent, "Input Placeholder",
            "The Input Placeholder outputs messages sent to any matching Output Placeholder.\n\nTwo "
            "Placeholders match if they have the same 'Identifier' property. Each message sent to the "
            "'Input' "
            "pipe of an Output Placeholder will be resent from the 'Output' pipe of each matching Input "
            "Placeholder.",
            {Component_keyword::control()}, placeholder_icon_svg());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Fails only when something is connected to the hidden pipe or the own component can't be
    // found. Missing connection information and a lack of matches both count as success.
    bool initialize(const Component_context& context) override
    {
        identifier_.read_value(property_access());
        // Cleared before any early return, so a repeated initialize neither adds second links to
        // the same outputs nor keeps links chosen with an earlier identifier.
        subscriptions_.clear();
        const auto connections = sch::connection_information(context, describe(), true);
        if (!connections)
            return true;
        if (connections->input_connection_count(instance_id(), "internal_input") != 0)
        {
            KELDO_LOG(Error, make_log_message("Do not connect to the 'Internal Input' pipe."));
            return false;
        }
        // Link_receiver needs a shared pointer to the host component, which this implementation
        // object can't supply itself, so it is looked up among the pipeline's components.
        const auto own = find_own_component(*connections);
        if (!own)
            return false;
        // Each match gets its own receiver and connection: three matching Output Placeholders give
        // three entries in subscriptions_, and a message from any of them arrives here separately.
        for (const auto& output :
             matching_placeholders(*connections, output_placeholder_type(), identifier_.value().value()))
            subscriptions_.push_back(
                output->connect_output_receiver("internal_output", std::make_shared<Link_receiver>(own)));
        if (subscriptions_.empty())
            KELDO_LOG(Warning, make_log_message("No matching Output Placeholders."));
        else
            KELDO_LOG(Debug, make_log_message(std::to_string(subscriptions_.size()) +
                                              " matching Output Placeholder(s)."));
        return true;
    }

    bool process_message(const std::string& input_pipe_id, const Input_message& message,
                         const Delivery_record&) override
    {
        return forward(input_pipe_id, message, message, "output");
    }

  private:
    // Searches by comparing each component's "instance_id" property, read as text, with this
    // object's instance_id(). The first match wins; null means none was found, and initialize then
    // fails.
    std::shared_ptr<Component> find_own_component(const sch::Connection_information& connections) const
    {
        for (const auto& component : connections.components())
        {
            // Null components are passed over, and the test below also skips a missing or empty
            // property before its value is read.
            const auto id = component ? component->properties().find_property("instance_id") : nullptr;
            if (id && id->value_count() > 0 && prop::value_as_string(*id) == instance_id())
                return component;
        }
        return nullptr;
    }

    prop::Text_property_definition_record identifier_;
    std::vector<Component::Output_receiver_connection> subscriptions_;
};

} // namespace keldo::cmp::plg::basic::placeholder::input

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::basic::placeholder::input::Input_placeholder)
