// Answering, reading and receiving control messages: the pairing of an answer
// with its request, body reads that tell an absent body from an empty one,
// and the parse of a received frame.
#pragma once

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <cstddef>
#include <string_view>

namespace keldo::pb::controlmessages
{

// Begins the answer of a message (held under its write lock) and returns its
// response for writing. A request without response gets a response with
// ResponseTo and Type copied from the request's Id and Type; an existing
// response comes back unchanged; a message without request gets an empty
// response that pairs with nothing.
v1::ResponseBase& make_response(v1::MessageBase& message);

// A request that nobody has answered yet: the only kind of message a node answers.
inline bool awaits_response(const v1::MessageBase& message)
{
    return message.has_request() && !message.has_response();
}

// The body extension of a header when the header holds it, else null. The
// generated getter cannot tell the two apart: it reads an absent body as the
// default instance. A failure while reading counts as absent.
template <typename Header, typename Identifier>
auto find_extension(const Header& header, const Identifier& identifier) noexcept
    -> decltype(&header.GetExtension(identifier))
{
    try
    {
        if (header.HasExtension(identifier))
            return &header.GetExtension(identifier);
    }
    catch (...)
    {
    }
    return nullptr;
}

// The request body of a message; null without request or without that body.
template <typename Identifier>
auto find_request_body(const v1::MessageBase& message, const Identifier& identifier) noexcept
    -> decltype(find_extension(message.request(), identifier))
{
    return message.has_request() ? find_extension(message.request(), identifier) : nullptr;
}

// The response body of a message; null without response or without that body.
template <typename Identifier>
auto find_response_body(const v1::MessageBase& message, const Identifier& identifier) noexcept
    -> decltype(find_extension(message.response(), identifier))
{
    return message.has_response() ? find_extension(message.response(), identifier) : nullptr;
}

// Parses one received frame into the message with the complete check of
// required fields, including those of bodies and nested messages. A frame
// that does not decode or lacks a required field anywhere gives false and
// leaves the message partly filled; nothing here aborts or throws.
bool parse_frame(std::string_view frame, google::protobuf::MessageLite& message) noexcept;

} // namespace keldo::pb::controlmessages
