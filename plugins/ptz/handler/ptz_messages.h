// What the PTZ controller and the PTZ parser share besides the handlers: the
// protocol properties of both sides and the messages they send.
#pragma once

#include "ptz_handler.h"
#include "ptz_protocol.h"

#include "keldo/cmp/message.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::plg::ptz::handler
{

// "protocol_in", "protocol_out" (keys of the Ptz_protocol table, "None" by
// default) and the hardware ID under the key "1" (default "1").
struct Ptz_protocol_properties
{
    Ptz_protocol_properties();

    void create_properties(Property_owner& owner) const;
    void read_properties(const Property_access& properties);
    // The RPC "set" step of the three; false for another key.
    bool set_from_rpc(Property_access& properties, const msg::Rpc_request& request,
                      const msg::Rpc_call& call);

    // An unknown key throws keldo::Bad_enum_storage_string.
    Ptz_protocol incoming() const;
    Ptz_protocol outgoing() const;
    const std::string& hardware_id_text() const { return hardware_id.value().value(); }

    prop::Text_property_definition_record protocol_in;
    prop::Text_property_definition_record protocol_out;
    prop::Text_property_definition_record hardware_id;
};

// A new BaseType from the source, stamped with the current time, holding one
// command of the type; returns the container and the command to fill.
std::shared_ptr<pbc::BaseType> new_command_container(const std::string& source_id,
                                                     pbc::commands::Command::Type type,
                                                     pbc::commands::Command*& command);
// The PTZ command as its own message (Command type PTZ).
std::shared_ptr<pbc::BaseType> ptz_command_container(const std::string& source_id, const Ptz_command& ptz);
// The bytes as a serial command (Command type SERIAL).
std::shared_ptr<pbc::BaseType> serial_command_container(const std::string& source_id,
                                                        const std::vector<char>& bytes);
// The container as a "base_type_safe" message for send_output_message.
std::unique_ptr<Message> base_type_safe_message(std::shared_ptr<pbc::BaseType> container);

// Calls write for the bytes of every text data item (a Buffer whose codec is
// TEXT) of the container, in order.
template <typename Write> void for_each_text_item(const pbc::BaseType& container, Write&& write)
{
    for (const auto& data : container.data())
        if (data.has_buffer() && data.has_metadata() && data.metadata().has_codec() &&
            data.metadata().codec().majortype() == pbc::data::Codec::TEXT)
            write(data.buffer());
}

} // namespace keldo::cmp::plg::ptz::handler
