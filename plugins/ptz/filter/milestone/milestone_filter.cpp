// The Milestone PTZ Filter: reshapes the PTZ commands that the Milestone
// ONVIF client sends through an ONVIF camera component, so that a PTZ
// Controller can use them. A message whose PTZ command repeats the last one
// let through is dropped; lens actions and orientations without a positive
// quantity are removed, and a command left with neither becomes a stop.
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include <google/protobuf/util/message_differencer.h>

#include <optional>

namespace keldo::cmp::plg::ptz::filter::milestone
{

namespace pbc = keldo::pb::container::v1;

// Each message is judged against the PTZ command remembered in last_ptz_, so the result depends on
// the order of arrival. The exclusive processing policy fits this, as the members are changed
// without a lock of their own.
class Milestone_filter final : public Plugin_component_implementation
{
  public:
    Milestone_filter(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0))
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group<prop::Branch>(*this, branch_);
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::ptz::filter::milestone",
            builtin::make_pipes(
                {{"input",
                  {message_type::base_type_safe()},
                  "Input",
                  "Messages with PTZ commands originating from the Milestone ONVIF client."}}),
            builtin::make_pipes(
                {{"output",
                  {message_type::base_type_safe()},
                  "Output",
                  "Messages with PTZ commands better suited as input for the PTZ Controller."}}),
            message_processing_policy::Exclusive, "Milestone PTZ Filter",
            "The Milestone PTZ Filter converts PTZ commands originating from the Milestone ONVIF client "
            "to PTZ commands compatible with the PTZ Controller.\n\n"
            "When ONVIF client software connects to the ONVIF Server component and sends PTZ commands, "
            "those commands are\n"
            "outputted on the 'PTZ' output pipe of an ONVIF Camera component connected to the ONVIF "
            "Server component.\n"
            "When using the Milestone ONVIF client, the messages with PTZ commands thus produced do not "
            "work well as\n"
            "input for a PTZ Controller component.  The Milestone PTZ Filter converts such PTZ commands "
            "to PTZ commands\n"
            "better suited as input for a PTZ Controller.  Place the filter between the 'PTZ' output "
            "pipe of the ONVIF\n"
            "Camera and the 'Input' pipe of the PTZ Controller.",
            {Component_keyword::ptz()}, "");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        branch_.read_value(property_access());
        return true;
    }

    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record&) override
    {
        // The changes are made on a copy, so the received container stays as it was for anyone
        // else who holds the message.
        auto output = std::make_shared<pbc::BaseType>();
        {
            const auto input =
                message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
            *output = *input;
            // Everything except the commands is taken over by the copy. The commands are then
            // added back one by one in their old order, which lets the loop leave early without
            // sending anything.
            output->clear_commands();
            for (const auto& command : input->commands())
            {
                // Commands of other kinds pass unchanged and have no influence on the idle flags.
                if (!command.HasExtension(pbc::commands::PTZ::ptzCommand))
                {
                    *output->add_commands() = command;
                    continue;
                }
                const pbc::commands::PTZ& ptz = command.GetExtension(pbc::commands::PTZ::ptzCommand);
                // The comparison covers the whole command, so a change in one quantity, say from
                // 0.5 to 0.6, is enough to let it through. On the first command last_ptz_ is empty
                // and nothing is compared.
                if (last_ptz_ && google::protobuf::util::MessageDifferencer::Equals(*last_ptz_, ptz))
                {
                    KELDO_LOG(Debug, "Milestone Filter :: Dropped double message");
                    // The whole message ends here, with any other commands it carries. The result
                    // is still true, because a dropped repeat is a normal outcome and not a
                    // failure.
                    return true;
                }
                // Both groups count as idle until one entry has a quantity above zero. Quantities
                // 0 and 0.4 make a group active and keep both entries; 0 alone, -0.4 alone, a
                // missing quantity or an empty list leave it idle.
                lens_idle_ = true;
                orientation_idle_ = true;
                for (const auto& orientation : ptz.orientation())
                    if (orientation.has_quantity() && orientation.quantity() > 0.0)
                        orientation_idle_ = false;
                for (const auto& lens : ptz.lens())
                    if (lens.has_quantity() && lens.quantity() > 0.0)
                        lens_idle_ = false;
                // The command is remembered as received, before anything is stripped from it.
                // Remembering the stripped form would make the next identical input look
                // different, and repeats would get through.
                last_ptz_ = ptz;
                *output->add_commands() = command;
            }
        }
        // An orientation of 0.5 with a zoom of 0 loses its lens entries and keeps moving; with
        // both at 0 the command becomes a stop. A message without PTZ commands leaves the flags at
        // their earlier values, which has no effect because strip_idle_motion skips its commands.
        if (lens_idle_ || orientation_idle_)
            strip_idle_motion(*output, lens_idle_, orientation_idle_);
        // The container is moved into the new message, so output must not be used after this
        // point.
        return send_derived(input_pipe_id, message,
                            std::make_unique<msg::Base_type_safe_message>(
                                std::make_shared<msg::Base_type_safe>(std::move(output))),
                            "output");
    }

  private:
    // Works in place on the outgoing copy. Only the lists named by the flags are cleared; other
    // fields, such as presets, stay in the command.
    static void strip_idle_motion(pbc::BaseType& container, bool lens, bool orientation)
    {
        for (auto& command : *container.mutable_commands())
        {
            if (!command.HasExtension(pbc::commands::PTZ::ptzCommand))
                continue;
            auto& ptz = *command.MutableExtension(pbc::commands::PTZ::ptzCommand);
            if (lens)
                ptz.clear_lens();
            if (orientation)
                ptz.clear_orientation();
            // A stop is added only when both groups are idle. With one group still active, the
            // stop field keeps whatever value the sender gave it.
            if (lens && orientation)
                ptz.set_stop(true);
        }
    }

    // These flags describe the PTZ command examined last and are set anew for each one that is not
    // a repeat.
    bool lens_idle_ = false;
    bool orientation_idle_ = false;
    prop::Unsigned_property_definition_record branch_;
    std::optional<pbc::commands::PTZ> last_ptz_;
};

} // namespace keldo::cmp::plg::ptz::filter::milestone

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::ptz::filter::milestone::Milestone_filter)
