// The Output Placeholder: hands every message of "input" to the Input
// Placeholders of the pipeline with the same identifier, through its hidden
// output "internal_output", without a drawn connection.
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/plg/basic/placeholder_identifier.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/log/logger.h"
#include "keldo/sch/pipe_connection_check.h"

namespace keldo::cmp::plg::basic::placeholder::output
{

// Holds no links of its own. The Input Placeholders subscribe to "internal_output", so this side
// only checks the set-up, reports how many partners it has and forwards messages.
class Output_placeholder final : public Plugin_component_implementation
{
  public:
    // Uses the same identifier definition as Input_placeholder; matching depends on both sides
    // reading the same property.
    Output_placeholder(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), identifier_(placeholder_identifier_definition())
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group<Output_placeholder>(*this, identifier_);
    }

    static const Component_info& static_component_info()
    {
        // Input_placeholder finds this component through output_placeholder_type() and subscribes
        // to the pipe by the literal "internal_output". Renaming that pipe means changing it
        // there, in initialize and in process_message as well.
        static const Component_info info(
            output_placeholder_type(),
            builtin::make_pipes({{"input",
                                  {message_type::any()},
                                  "Input",
                                  "Arriving messages are forwarded to each matching Input Placeholder."}}),
            builtin::make_pipes({{"internal_output", {message_type::any()}, "", ""}}),
            message_processing_policy::Concurrent, "Output Placeholder",
            "The Output Placeholder forwards input messages to any matching Input Placeholder.\n\nTwo "
            "Placeholders match if they have the same 'Identifier' property. Each message sent to the "
            "'Input' "
            "pipe of an Output Placeholder will be resent from the 'Output' pipe of each matching Input "
            "Placeholder.",
            {Component_keyword::control()}, placeholder_icon_svg());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Reads the identifier, rejects a connection to the hidden pipe and counts the partners.
    // Without connection information the checks are skipped and initialization still succeeds.
    bool initialize(const Component_context& context) override
    {
        // Must come before matching_placeholders below, which compares against this value.
        identifier_.read_value(property_access());
        const auto connections = sch::connection_information(context, describe(), true);
        if (!connections)
            return true;
        // Looks for connections made to the hidden output in the pipeline itself; one is enough to
        // make initialization fail.
        if (connections->output_connection_count(instance_id(), "internal_output") != 0)
        {
            KELDO_LOG(Error, make_log_message("Do not connect to the 'Internal Output' pipe."));
            return false;
        }
        // The count serves the log alone. No link is made here, because each Input Placeholder
        // subscribes during its own initialize.
        const auto count =
            matching_placeholders(*connections, input_placeholder_type(), identifier_.value().value()).size();
        // Having no partner is allowed: 0 gives a warning, 2 gives the debug text "2 matching
        // Input Placeholder(s).", and both return true.
        if (count == 0)
            KELDO_LOG(Warning, make_log_message("No matching Input Placeholders."));
        else
            KELDO_LOG(Debug, make_log_message(std::to_string(count) + " matching Input Placeholder(s)."));
        return true;
    }

    // Sends the message to "internal_output", where the Link_receiver of each subscribed Input
    // Placeholder picks it up.
    bool process_message(const std::string& input_pipe_id, const Input_message& message,
                         const Delivery_record&) override
    {
        return forward(input_pipe_id, message, message, "internal_output");
    }

  private:
    prop::Text_property_definition_record identifier_;
};

} // namespace keldo::cmp::plg::basic::placeholder::output

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::basic::placeholder::output::Output_placeholder)
