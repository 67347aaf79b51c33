/*
 * Keeps the table of protocols and makes the handler for a chosen one. The table gives each
 * enumerator its stored text, and make_snsr_handler() turns the enumerator into an object, so a
 * new protocol needs an entry in both.
 */
#include "snsr_protocol.h"

#include "protocol/ascii/ascii.h"
#include "protocol/kldjson/kld_json.h"

namespace keldo::cmp::plg::snsr::parser
{

const Enum_info& snsr_protocol_enum_info()
{
    // Built once, on the first call; later calls return the same object, so references to it stay
    // valid.
    static const Enum_info table = []
    {
        Enum_info info;
        info.add(Snsr_protocol::None, "None", "None", "No protocol.");
        info.add(Snsr_protocol::Ascii, "Ascii", "ASCII", "ASCII protocol.");
        info.add(Snsr_protocol::Keldo_Json, "Keldo-Json", "Keldo-Json", "Keldo JSON protocol (pb).");
        return info;
    }();
    return table;
}

std::shared_ptr<handler::Snsr_handler> make_snsr_handler(Snsr_protocol protocol,
                                                         const handler::Snsr_handler::Emit_callback& emit)
{
    switch (protocol)
    {
    case Snsr_protocol::Ascii:
        return std::make_shared<handler::protocol::ascii::Ascii>(emit);
    case Snsr_protocol::Keldo_Json:
        return std::make_shared<handler::protocol::kldjson::Kld_json>(emit);
    case Snsr_protocol::None:
        break;
    }
    return nullptr;
}

} // namespace keldo::cmp::plg::snsr::parser
