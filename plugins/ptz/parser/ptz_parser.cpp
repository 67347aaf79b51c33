// The PTZ parser: the PTZ controller with its serial port replaced by pipes.
// Text data arriving on "raw_in" is decoded by the incoming protocol into PTZ
// commands on "kld_out"; PTZ commands arriving on "kld_in" are encoded by the
// outgoing protocol into serial commands on "raw_out". It speaks None,
// Pelco_d, Pelco_d_ext and Ascii; VISCA and HP_ETVC select no handler.
#include "ptz_handler.h"
#include "ptz_icon.h"
#include "ptz_messages.h"
#include "ptz_protocol.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

namespace keldo::cmp::plg::ptz::parser
{

namespace pbc = keldo::pb::container::v1;
using handler::Ptz_command;
using handler::Ptz_handler;
using handler::Ptz_protocol;

// The parser's properties are those of both protocol sides.
using Ptz_parser_properties = handler::Ptz_protocol_properties;

class Ptz_parser final : public Plugin_component_implementation
{
  public:
    Ptz_parser(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0))
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group_by<Ptz_parser_properties>([&] { properties_.create_properties(*this); });
    }

    ~Ptz_parser() override
    {
        outgoing_.reset();
        incoming_.reset();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::ptz::Ptz_parser",
            builtin::make_pipes(
                {{"kld_in", {message_type::base_type_safe()}, "Keldo-Input", "Keldo encoded ASCII messages."},
                 {"raw_in", {message_type::base_type_safe()}, "Raw-Input", "Raw messages."}}),
            builtin::make_pipes(
                {{"kld_out",
                  {message_type::base_type_safe()},
                  "Keldo-Output",
                  "Keldo encoded ASCII messages."},
                 {"raw_out", {message_type::base_type_safe()}, "Raw-Output", "Raw messages."}}),
            message_processing_policy::Exclusive, "PTZ parser",
            "The PTZ parser parses raw data into keldo PTZ messages.", {Component_keyword::ptz()},
            handler::ptz_icon_svg());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        instance_id_ = prop::read_string(property_access(), "instance_id");
        branch_.read_value(property_access());
        properties_.read_properties(property_access());
        const Ptz_handler::Emit_callback emit = [this](Ptz_command& command)
        {
            send_output_message(
                handler::base_type_safe_message(handler::ptz_command_container(instance_id_, command)),
                "kld_out");
        };
        incoming_ = make_handler(properties_.incoming(), emit, "incoming");
        outgoing_ = make_handler(properties_.outgoing(), emit, "outgoing");
        return true;
    }

    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record&) override
    {
        if (input_pipe_id == "raw_in")
            raw_input(message);
        else
            command_input(message);
        return true;
    }

  private:
    // VISCA writes to a serial port and HP ETVC reads one; without a port
    // they have nothing to do here, which the log says once.
    std::shared_ptr<Ptz_handler> make_handler(Ptz_protocol protocol, const Ptz_handler::Emit_callback& emit,
                                              const char* side)
    {
        if (protocol == Ptz_protocol::VISCA || protocol == Ptz_protocol::HP_ETVC)
        {
            KELDO_LOG(Warning,
                      make_log_message(format("The %s protocol %s needs a serial port; the PTZ parser "
                                              "passes that side's messages over.",
                                              side, handler::ptz_protocol_key(protocol))
                                           .str()));
            return nullptr;
        }
        return handler::make_ptz_handler(protocol, emit);
    }

    void raw_input(const Input_message& message)
    {
        if (!incoming_)
            return;
        const auto base_type = message_cast<msg::Base_type_safe_message>(message);
        const auto container = base_type->get_base_type_safe()->read();
        handler::for_each_text_item(*container, [&](const std::string& bytes)
                                    { incoming_->decode(bytes.data(), bytes.size()); });
    }

    void command_input(const Input_message& message)
    {
        if (!outgoing_)
            return;
        const auto base_type = message_cast<msg::Base_type_safe_message>(message);
        const auto container = base_type->get_base_type_safe()->read();
        for (const auto& command : container->commands())
        {
            if (!command.HasExtension(pbc::commands::PTZ::ptzCommand))
                continue;
            Ptz_command ptz = command.GetExtension(pbc::commands::PTZ::ptzCommand);
            ptz.set_id(properties_.hardware_id_text());
            const auto bytes = outgoing_->encode(ptz);
            if (!bytes.empty())
                send_output_message(
                    handler::base_type_safe_message(handler::serial_command_container(instance_id_, bytes)),
                    "raw_out");
        }
    }

    std::string instance_id_;
    prop::Unsigned_property_definition_record branch_;
    Ptz_parser_properties properties_;
    std::shared_ptr<Ptz_handler> incoming_;
    std::shared_ptr<Ptz_handler> outgoing_;
};

} // namespace keldo::cmp::plg::ptz::parser

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::ptz::parser::Ptz_parser)
