// The control request types: which body extensions each type has, and the
// enumeration tables of the request and event types.
#pragma once

#include "keldo/enum_info.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <vector>

namespace keldo::pb::controlmessages
{

// One request type with its bodies: the request extension of RequestBase and
// the response extension of ResponseBase, both numbered like the type. The
// response extension is null for the types whose answer is the bare header.
struct Message_type_pairing
{
    v1::MessageType type;
    const google::protobuf::FieldDescriptor* request_extension;
    const google::protobuf::FieldDescriptor* response_extension;
};

// Every value of MessageType in ascending order, built once from the schema.
const std::vector<Message_type_pairing>& message_type_pairings();

// The pairing of a type number; null for a number that MessageType does not declare.
const Message_type_pairing* find_pairing(int type);

// Whether the answer of the type carries a response body.
bool has_response_body(v1::MessageType type);

// MessageType and EventType by value, with the schema's value name as
// storage and display text and no description.
const Enum_info& message_type_table();
const Enum_info& event_type_table();

} // namespace keldo::pb::controlmessages
