#include "protocol/kldjson/kld_json.h"

#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/log/logger.h"
#include "keldo/pb/protobuf_extensions.h"

#include <string>

namespace keldo::cmp::plg::snsr::handler::protocol::kldjson
{

Kld_json::Kld_json(Emit_callback emit_callback) : Snsr_handler(std::move(emit_callback))
{
    keldo::pb::ensure_protobuf_extensions_linked();
}

std::vector<char> Kld_json::encode(const Sensor& sensor)
{
    const std::string text = ext::jsn::message_to_json_or_empty(sensor);
    if (text.empty())
    {
        KELDO_LOG(Warning, "Sensor Parser: Could not transform Protobuf to JSON.");
        return {};
    }
    return std::vector<char>(text.begin(), text.end());
}

void Kld_json::decode(const char* data, std::size_t size)
{
    Sensor sensor;
    if (!ext::jsn::json_text_to_message(std::string(data, size), sensor, true))
    {
        KELDO_LOG(Warning, "Sensor Parser: Could not transform JSON to Protobuf.");
        return;
    }
    emit(std::move(sensor));
}

} // namespace keldo::cmp::plg::snsr::handler::protocol::kldjson
