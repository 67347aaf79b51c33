// Containers and ZeroMQ peers for the network plugin tests.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/SerialCommand.pb.h"

#include <zmq.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace keldo::test
{

namespace pbc = keldo::pb::container::v1;

// A container with the source id and, when given, one TEXT data entry and
// one serial command.
inline std::shared_ptr<pbc::BaseType> container(const std::string& source_id, const std::string& text = {},
                                                const std::string& serial = {})
{
    auto made = std::make_shared<pbc::BaseType>();
    made->set_sourceid(source_id);
    // An empty text adds no entry at all, so container("s") has a data_size() of 0 rather than one
    // entry with an empty buffer.
    if (!text.empty())
    {
        auto& data = *made->add_data();
        data.set_buffer(text);
        data.mutable_metadata()->mutable_codec()->set_majortype(pbc::data::Codec::TEXT);
    }
    if (!serial.empty())
    {
        auto& command = *made->add_commands();
        command.set_mytype(pbc::commands::Command::SERIAL);
        // The serial bytes sit in a protobuf extension of the command, so the type set above tells
        // a reader which extension to look in.
        command.MutableExtension(pbc::commands::SerialCommand::command)->set_buffer(serial);
    }
    return made;
}

// The message must hold a Base_type_safe_message, since the result of the cast is used unchecked.
inline const pbc::BaseType& container_of(const cmp::Component::Input_message& message)
{
    return *cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
}

// The next single-frame message within the time, parsed as a container.
inline std::optional<pbc::BaseType>
receive_container(::zmq::socket_t& socket, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    ::zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
    if (::zmq::poll(&item, 1, limit) <= 0)
        return std::nullopt;
    ::zmq::message_t frame;
    // The poll has already done the waiting, so this receive need not block. A frame with more
    // parts behind it counts as no container, and the caller sees the same nullopt as for a
    // timeout or bytes that do not parse.
    if (!socket.recv(frame, ::zmq::recv_flags::dontwait) || frame.more())
        return std::nullopt;
    pbc::BaseType parsed;
    if (!parsed.ParseFromArray(frame.data(), static_cast<int>(frame.size())))
        return std::nullopt;
    return parsed;
}

inline void send_container(::zmq::socket_t& socket, const pbc::BaseType& message)
{
    const std::string bytes = message.SerializeAsString();
    // ZeroMQ copies the bytes, so the local string may go at return. Without dontwait, a PUSH
    // socket blocks here while its queue is full.
    socket.send(::zmq::buffer(bytes), ::zmq::send_flags::none);
}

} // namespace keldo::test
