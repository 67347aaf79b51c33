/*
 * Converts control messages to and from single message parts and builds the error answer for a
 * request that decode rejected. The three functions share no state; each decoded or built message
 * is new and gets its own lock.
 */
#include "keldo/ext/zmq/safe_transcoder.h"

#include "keldo/pb/controlmessages/control_message.h"

#include <limits>
#include <string_view>

namespace keldo::msg::zmq
{

namespace v1 = pb::controlmessages::v1;

namespace
{

// Protobuf takes sizes as int, so larger ones are kept away from the casts.
constexpr std::size_t max_frame = static_cast<std::size_t>(std::numeric_limits<int>::max());

} // namespace

bool Safe_transcoder::decode(const void* bytes, std::size_t size, Message_handle& message)
{
    if (size > max_frame)
        throw Bad_cast_to();
    auto parsed = std::make_shared<v1::MessageBase>();
    if (!pb::controlmessages::parse_frame(std::string_view(static_cast<const char*>(bytes), size), *parsed))
        return false;
    message = std::make_shared<Reader_writer_safe<v1::MessageBase>>(std::move(parsed));
    return true;
}

::zmq::message_t Safe_transcoder::encode(const Message_handle& message)
{
    // The lock spans measuring and writing; a change in between would make the size wrong for the
    // part.
    const auto access = message->read();
    const auto size = access->ByteSizeLong();
    if (size > max_frame)
        throw Bad_cast_to();
    ::zmq::message_t part(size);
    // Partial: an answer that a node left incomplete is still sent, not aborted on.
    access->SerializePartialToArray(part.data(), static_cast<int>(size));
    return part;
}

Message_handle Safe_transcoder::undecodable_answer(const void* bytes, std::size_t size)
{
    v1::MessageBase partial;
    // The result is ignored on purpose: fields read before the parse failed are still used. If the
    // bytes break off after an Id of 7, the answer carries 7 and the default Type. An oversized
    // request is not parsed at all and gets 0 and the default.
    if (size <= max_frame)
        partial.ParsePartialFromArray(bytes, static_cast<int>(size));
    const auto& request = partial.request();

    auto answer = std::make_shared<v1::MessageBase>();
    auto& response = *answer->mutable_response();
    response.set_responseto(request.has_id() ? request.id() : 0);
    // Type is required; without a readable one the enumeration's first value
    // is what a reader would see anyway.
    response.set_type(request.has_type() ? request.type() : v1::MessageType_MIN);
    response.add_errors()->set_description("The request is not a complete control message.");
    return std::make_shared<Reader_writer_safe<v1::MessageBase>>(std::move(answer));
}

} // namespace keldo::msg::zmq
