// The Input Selector: passes on the messages of one of its six data inputs
// and drops the others; PTZ buttons, a sensor value or a pipe number on
// "control", or an RPC "set" of "input_index", move the selection.
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/plg/basic/connected_pipe_selection.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <memory>

namespace keldo::cmp::plg::basic::input_selector
{

// The same table declares the pipes and is scanned for connected ones, so a pipe added here
// appears in both places. The number of pipes in the component's description is written by hand
// and has to follow.
const Numbered_pipes& data_input_keys()
{
    static const Numbered_pipes keys{{1, "input_1"}, {2, "input_2"}, {3, "input_3"},
                                     {4, "input_4"}, {5, "input_5"}, {6, "input_6"}};
    return keys;
}

// selection_ is the state that decides everything: control messages change it through
// apply_control and RPC calls through select_key, while data messages are only compared with its
// current key. The "input_index" property is a copy for RPC clients, brought up to date by the
// refresh hook.
class Input_selector final : public Plugin_component_implementation
{
  public:
    Input_selector(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info());
        // The manager is given the address of this object's property access and, below, lambdas
        // that capture this, so it must not be used after the object is gone.
        rpc_manager_ = std::make_unique<msg::Rpc_manager>(static_component_info(), &property_access());
        // A control message moves selection_ without touching the property. Without this hook
        // "input_index" would go on showing an older choice.
        rpc_manager_->set_refresh_hook([this] { refresh_select_input(); });
        rpc_manager_->add_property_face(msg::base_property_ids());
        rpc_manager_->add_method([this](const msg::Rpc_request& request, msg::Rpc_response& response)
                                 { on_rpc_set(request, response); },
                                 msg::Rpc_manager::set_property_value_method_info());
        add_property("element_index_id",
                     prop::make_unsigned_property(
                         "Element Index",
                         "The index of the value of the first sensor in a message arriving at the 'Control' "
                         "input pipe.\n\nThis value is used to switch between input 'Data' pipes.",
                         0));
    }

    // rpc_manager_ is the first member and would otherwise be destroyed last, after selection_,
    // which its callbacks use. Resetting it here ends those callbacks while the selection still
    // exists.
    ~Input_selector() override { rpc_manager_.reset(); }

    static const Component_info& static_component_info()
    {
        // The lambda runs once, on the first call. It allows the pipe list to be filled in a loop
        // and the result still to be a const static.
        static const Component_info info = []
        {
            std::vector<builtin::Pipe_declaration> inputs{
                {"control", {message_type::base_type_safe()}, "Control", "Input sensor message."}};
            // The data pipes follow "control" in the order of the table; the entry 1, "input_1"
            // becomes the pipe labelled "Data In 1".
            for (const auto& [number, key] : data_input_keys())
                inputs.push_back({key,
                                  {message_type::any()},
                                  Message_text("Data In " + std::to_string(number), true),
                                  Message_text("Data input pipe " + std::to_string(number), true)});
            return Component_info(
                "keldo::cmp::msg::Input_selector_component", builtin::make_pipes(inputs),
                builtin::make_pipes({{"data",
                                      {message_type::any()},
                                      "Data Out",
                                      "Outputs messages from the selected data input pipe."}}),
                message_processing_policy::Exclusive, "Input Selector",
                "The Input Selector switches between input pipes depending on an incoming "
                "\u2018Control\u2019 "
                "sensor message.\n\nThe Input Selector has two types of input pipes.\nThe "
                "\u2018Control\u2019 "
                "input pipe is used to determine if it should switch to the next or the previous connected "
                "\u2018Data In\u2019 input pipe.\nThe input should be a sensor type message containing a "
                "value, if this value is strictly greater than 0,\nthe Input Selector will select the next "
                "\u2018Data In\u2019 pipe. If the value is 0 or less, it will use the previous pipe.\n\nThe "
                "other type of input pipe consists out of 6 \u2018data\u2019 input pipes. The component will "
                "only output the messages from\nthe active input pipe.\n\n\u2018Data In 1\u2019 is the "
                "default on start up.",
                {Component_keyword::control(), Component_keyword::rpc()}, "");
        }();
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context& context) override
    {
        // The index is read here and nowhere else, so a changed "Element Index" takes effect at
        // the next initialize.
        element_index_ = prop::read_unsigned(property_access(), "element_index_id");
        // The scan has to come before register_select_input, which takes its choices from the
        // connected keys found here.
        selection_.scan(context, instance_id(), data_input_keys(), Pipe_direction::input, describe());
        register_select_input();
        return true;
    }

    bool start() override
    {
        // Only the log flag is cleared; starting again does not touch the selection made before.
        first_switch_.clear();
        return true;
    }

    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record&) override
    {
        // Data pipes accept any message type, so this branch decides by the pipe's key and does
        // not cast. With "input_3" current, a message on "input_1" is dropped, and the result is
        // still true because dropping it is the normal course.
        if (input_pipe_id != "control")
        {
            const auto current = selection_.current_key();
            if (current && *current == input_pipe_id)
                return forward(input_pipe_id, message, message, "data");
            return true;
        }
        // The cast relies on "control" being declared for this one message type, which is why it
        // comes after the data pipes have been dealt with.
        const auto control = message_cast<msg::Base_type_safe_message>(message);
        const auto container = control->get_base_type_safe()->read();
        // element_index_ tells which value of the first sensor counts. The selection changes here,
        // so it holds from the next data message on; the control message itself is not forwarded.
        selection_.apply_control(*container, element_index_, "Invalid data input pipe index %s.", describe());
        // Taken at the first control message after a start, which keeps a busy control pipe from
        // filling the log.
        if (first_switch_.take())
            KELDO_LOG(Debug, make_log_message("Switched for the first time since start."));
        return true;
    }

    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override
    {
        // RPC requests enter here. The manager calls back into on_rpc_set and
        // refresh_select_input, so both can rely on rpc_manager_ being set.
        rpc_manager_->process_control_message(message);
    }

  private:
    // The choices are the connected inputs; none connected throws
    // Bad_property_value_list, which fails initialize.
    void register_select_input()
    {
        // With only "input_2" and "input_5" connected, these two are the choices and "input_2" is
        // the default. The empty string merely avoids calling front() on an empty list.
        const auto keys = selection_.connected_keys();
        rpc_manager_->set_property(
            "input_index", prop::make_choice_property("Select Input", "Set the active input.",
                                                      keys.empty() ? std::string() : keys.front(), keys));
    }

    void refresh_select_input()
    {
        const auto current = selection_.current_key();
        const auto property = rpc_manager_->properties().find_property("input_index");
        // Either can be missing: the current key when nothing is selected, the property before
        // register_select_input has run. The property then keeps what it had.
        if (current && property)
            property->set_value(*current);
    }

    void on_rpc_set(const msg::Rpc_request& request, msg::Rpc_response& response)
    {
        // Argument 0 names the property and argument 1 carries the new value. The size is tested
        // first, so args(0) is not read from an empty list. A call for another property leaves the
        // response untouched here.
        if (request.args_size() < 2 || request.args(0) != "input_index")
            return;
        const auto call = rpc_manager_->make_call(request, &response);
        const std::string* key = call.get_argument(1);
        // A null pointer means the call yields no usable text for the argument; the selection then
        // stays as it is.
        if (!key)
            return;
        // An unknown key is answered as an error rather than passing for a
        // change that never happened.
        if (!selection_.select_key(*key))
            call.report_error(format("No connected data input pipe '%s'.", *key).str());
    }

    std::unique_ptr<msg::Rpc_manager> rpc_manager_;
    Connected_pipe_selection selection_;
    std::uint32_t element_index_ = 0;
    builtin::First_time_flag first_switch_;
};

} // namespace keldo::cmp::plg::basic::input_selector

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::basic::input_selector::Input_selector)
