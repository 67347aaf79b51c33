// The Output Selector: sends every message of "data" through one of its six
// data outputs; PTZ buttons, a sensor value or a pipe number on "control"
// move the selection. It answers no control requests.
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/basic/connected_pipe_selection.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

namespace keldo::cmp::plg::basic::output_selector
{

// Serves both as the list of pipes to declare and as the list to scan, so numbers, keys and labels
// stay in step. The keys are also the names that forward receives as its target.
const Numbered_pipes& data_output_keys()
{
    static const Numbered_pipes keys{{1, "output_1"}, {2, "output_2"}, {3, "output_3"},
                                     {4, "output_4"}, {5, "output_5"}, {6, "output_6"}};
    return keys;
}

// The selection names the output rather than the input: a message on "data" is sent to whatever
// key selection_ holds at that moment, and a message on "control" changes that key for those that
// follow. Control messages themselves are not sent on.
class Output_selector final : public Plugin_component_implementation
{
  public:
    Output_selector(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info());
        add_property("element_index_id",
                     prop::make_unsigned_property(
                         "Element Index",
                         "The index of the value of the first sensor in a message arriving at the 'Control' "
                         "input pipe.\n\nThis value is used to switch between output 'Data' pipes.",
                         0));
    }

    static const Component_info& static_component_info()
    {
        // Built by a lambda that runs once, on the first call, because the output pipes are
        // gathered in a loop before the const object can be made.
        static const Component_info info = []
        {
            std::vector<builtin::Pipe_declaration> outputs;
            // One pipe per entry of the table, in its order: the entry 4, "output_4" gives the
            // pipe labelled "Data Out 4". The number appears in the labels only; messages are
            // routed by the key.
            for (const auto& [number, key] : data_output_keys())
                outputs.push_back({key,
                                   {message_type::any()},
                                   Message_text("Data Out " + std::to_string(number), true),
                                   Message_text("Data output pipe " + std::to_string(number), true)});
            return Component_info(
                "keldo::cmp::msg::Output_selector_component",
                builtin::make_pipes(
                    {{"control", {message_type::base_type_safe()}, "Control", "Input sensor message."},
                     {"data",
                      {message_type::any()},
                      "Data In",
                      "The input message that will be sent through the selected data output pipe."}}),
                builtin::make_pipes(outputs), message_processing_policy::Exclusive, "Output Selector",
                "The Output Selector switches between output pipes depending on an incoming "
                "\u2018Control\u2019 sensor message.\n\nThe Output Selector has two input pipes.\nThe "
                "\u2018Control\u2019 input pipe is used to determine if it should switch to the next or the "
                "previous connected 'Data Out' output pipe.\nThe input should be a sensor type message "
                "containing a value, if this value is strictly greater than 0,\nthe Output Selector will "
                "select the next output  pipe. If the value is 0 or less, it will use the previous "
                "pipe.\nThe "
                "\u2018Data In\u2019 input pipe is for the message that will be outputted to the selected "
                "connected 'Data Out' output pipe\n\nThe message from the \u2018Data In\u2019 pipe will only "
                "be sent to the 'Data Out' output pipe that is active.\n\n\u2018Data Out 1\u2019 is the "
                "default on start up.",
                {Component_keyword::control()}, "");
        }();
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context& context) override
    {
        // Nothing else reads this property, so a new "Element Index" counts from the next
        // initialize on.
        element_index_ = prop::read_unsigned(property_access(), "element_index_id");
        // Looks at the output side of this instance, so that the selection moves among connected
        // outputs and a message is not sent to a pipe without a receiver.
        selection_.scan(context, instance_id(), data_output_keys(), Pipe_direction::output, describe());
        return true;
    }

    bool start() override
    {
        // Makes the debug line below appear once more in the new run. The selected output is not
        // reset by a start.
        first_switch_.clear();
        return true;
    }

    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record&) override
    {
        // "data" and "control" are the only inputs declared, so whatever is not control is data.
        // It may be of any type and is therefore passed on without a cast.
        if (input_pipe_id != "control")
        {
            // With "output_2" current, the message goes to "output_2" alone. Without a current
            // key, as when no output is connected, it is dropped and the result is still true, so
            // an unconnected selector does not report failures.
            if (const auto current = selection_.current_key())
                return forward(input_pipe_id, message, message, *current);
            return true;
        }
        // "control" is declared for this message type alone, which the cast depends on; the same
        // cast ahead of the data branch would meet messages of other types.
        const auto control = message_cast<msg::Base_type_safe_message>(message);
        const auto container = control->get_base_type_safe()->read();
        // The text is the message for a pipe number that is not valid, with the number put in for
        // %s. element_index_ picks the value of the first sensor that is used.
        selection_.apply_control(*container, element_index_, "Invalid data output pipe index %s.",
                                 describe());
        // The flag is taken by the first control message after a start, so later ones add no line
        // to the log.
        if (first_switch_.take())
            KELDO_LOG(Debug, make_log_message("Switched for the first time since start."));
        return true;
    }

  private:
    // Set up by the scan in initialize and then changed by control messages only, as this
    // component has no RPC access to it.
    Connected_pipe_selection selection_;
    std::uint32_t element_index_ = 0;
    builtin::First_time_flag first_switch_;
};

} // namespace keldo::cmp::plg::basic::output_selector

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::basic::output_selector::Output_selector)
