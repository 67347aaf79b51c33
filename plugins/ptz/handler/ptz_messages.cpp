#include "ptz_messages.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/pb/container/v1/commands/SerialCommand.pb.h"

namespace keldo::cmp::plg::ptz::handler
{

Ptz_protocol_properties::Ptz_protocol_properties()
    : protocol_in(
          prop::enum_choice_property_definition(ptz_protocol_enum_info(), "protocol_in", "Incoming protocol",
                                                "Protocol used for messages coming from the hardware.", 0)),
      protocol_out(
          prop::enum_choice_property_definition(ptz_protocol_enum_info(), "protocol_out", "Outgoing protocol",
                                                "Protocol used for messages going to the hardware.", 0)),
      hardware_id("1", "Hardware ID",
                  "The hardware ID.\nSpecifies to which hardware device the messages are send.", std::nullopt,
                  std::string("1"))
{
}

void Ptz_protocol_properties::create_properties(Property_owner& owner) const
{
    for (const auto* record : {&protocol_in, &protocol_out, &hardware_id})
        owner.add_property(record->id(), record->create_property());
}

void Ptz_protocol_properties::read_properties(const Property_access& properties)
{
    protocol_in.read_value(properties);
    protocol_out.read_value(properties);
    hardware_id.read_value(properties);
}

bool Ptz_protocol_properties::set_from_rpc(Property_access& properties, const msg::Rpc_request& request,
                                           const msg::Rpc_call& call)
{
    return protocol_in.set_from_rpc(properties, request, call) ||
           protocol_out.set_from_rpc(properties, request, call) ||
           hardware_id.set_from_rpc(properties, request, call);
}

Ptz_protocol Ptz_protocol_properties::incoming() const
{
    return ptz_protocol_from_key(protocol_in.value().value());
}

Ptz_protocol Ptz_protocol_properties::outgoing() const
{
    return ptz_protocol_from_key(protocol_out.value().value());
}

std::shared_ptr<pbc::BaseType> new_command_container(const std::string& source_id,
                                                     pbc::commands::Command::Type type,
                                                     pbc::commands::Command*& command)
{
    builtin::Base_type_builder builder("");
    builder.set_source_id(source_id);
    auto container = builder.take_container();
    command = container->add_commands();
    command->set_mytype(type);
    return container;
}

std::shared_ptr<pbc::BaseType> ptz_command_container(const std::string& source_id, const Ptz_command& ptz)
{
    pbc::commands::Command* command = nullptr;
    auto container = new_command_container(source_id, pbc::commands::Command::PTZ, command);
    *command->MutableExtension(pbc::commands::PTZ::ptzCommand) = ptz;
    return container;
}

std::shared_ptr<pbc::BaseType> serial_command_container(const std::string& source_id,
                                                        const std::vector<char>& bytes)
{
    pbc::commands::Command* command = nullptr;
    auto container = new_command_container(source_id, pbc::commands::Command::SERIAL, command);
    command->MutableExtension(pbc::commands::SerialCommand::command)->set_buffer(bytes.data(), bytes.size());
    return container;
}

std::unique_ptr<Message> base_type_safe_message(std::shared_ptr<pbc::BaseType> container)
{
    return std::make_unique<msg::Base_type_safe_message>(
        std::make_shared<msg::Base_type_safe>(std::move(container)));
}

} // namespace keldo::cmp::plg::ptz::handler
