/*
 * Translates between one Sensor and one JSON text, with no state kept between chunks except the
 * count of refused ones. decode() emits a sensor only after the whole chunk has converted; a
 * failure goes to the throttle, which reports through tell_refused().
 */
#include "protocol/kldjson/kld_json.h"

#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/log/logger.h"
#include "keldo/pb/protobuf_extensions.h"

#include <exception>
#include <string>

namespace keldo::cmp::plg::snsr::handler::protocol::kldjson
{

namespace
{

const char* const refused_text = "Sensor Parser: Could not transform JSON to Protobuf.";

// Words one throttle report. A single refusal gets the plain text; a count of 5 with a total of 6
// adds "(5 chunks, 6 in all)".
void tell_refused(const keldo::log::Counting_throttle::Report& report)
{
    if (report.closing)
        KELDO_LOG(Warning, "Sensor Parser: " + std::to_string(report.total) + " chunk(s) refused in all.");
    else if (report.count == 1)
        KELDO_LOG(Warning, refused_text);
    else
        KELDO_LOG(Warning, std::string(refused_text) + " (" + std::to_string(report.count) + " chunks, " +
                               std::to_string(report.total) + " in all)");
}

} // namespace

Kld_json::Kld_json(Emit_callback emit_callback)
    : Snsr_handler(std::move(emit_callback)), refused_(refusal_report_interval, tell_refused)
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
    // A fresh message for each chunk: whatever a failed conversion had already filled in is
    // discarded with it.
    Sensor sensor;
    try
    {
        ext::jsn::json_to_message(sensor, data, size, true);
    }
    catch (const std::exception&)
    {
        // What the chunk held is the peer's; the line does not quote it.
        refused_.count();
        return;
    }
    emit(std::move(sensor));
}

} // namespace keldo::cmp::plg::snsr::handler::protocol::kldjson
