#include "keldo/pb/controlmessages/control_message.h"

#include <limits>

namespace keldo::pb::controlmessages
{

v1::ResponseBase& make_response(v1::MessageBase& message)
{
    if (awaits_response(message))
    {
        const auto& request = message.request();
        auto& response = *message.mutable_response();
        response.set_responseto(request.id());
        response.set_type(request.type());
        return response;
    }
    return *message.mutable_response();
}

bool parse_frame(std::string_view frame, google::protobuf::MessageLite& message) noexcept
{
    // The parser takes an int size; a larger frame cannot be one message.
    if (frame.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    try
    {
        // The checking parse of libprotobuf logs and fails on a missing field;
        // parse partially and check afterwards so the outcome is ours to report.
        return message.ParsePartialFromArray(frame.data(), static_cast<int>(frame.size())) &&
               message.IsInitialized();
    }
    catch (...)
    {
        return false;
    }
}

} // namespace keldo::pb::controlmessages
