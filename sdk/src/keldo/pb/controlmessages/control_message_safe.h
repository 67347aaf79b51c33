// The guarded control envelope that the GUI hands between its parts (the
// handle that travels on the control pipes) and its message type.
#pragma once

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"

#include <memory>

namespace keldo::pb
{

using Control_message = std::shared_ptr<Reader_writer_safe<controlmessages::v1::MessageBase>>;
using Control_message_type = controlmessages::v1::MessageType;

} // namespace keldo::pb
