#include "keldo/prj/setup_file.h"

#include "keldo/ext/jsn/protobuf_json.h"

namespace keldo::prj
{

bool setup_from_kbs(const std::string& bytes, pb::projection::Setup& message)
{
    // Partial: a message without its required fields is still taken as it is.
    return message.ParsePartialFromString(bytes) && message.IsInitialized();
}

void setup_from_json(const std::string& text, pb::projection::Setup& message)
{
    ext::jsn::json_to_message(message, text.data(), text.size(), false);
}

std::string setup_to_kbs(const pb::projection::Setup& message)
{
    return message.SerializePartialAsString();
}

std::string setup_to_json(const pb::projection::Setup& message)
{
    return ext::jsn::message_to_json(message);
}

} // namespace keldo::prj
