/*
 * Links the stored keys of the PTZ protocols to enum values, and the enum values to handlers. A
 * key goes through ptz_protocol_from_key, and the value it gives selects the handler in
 * make_ptz_handler; both key conversions read the same table.
 */
#include "ptz_protocol.h"

#include "protocol/ascii/ascii.h"
#include "protocol/hpetvc/hpetvc.h"
#include "protocol/pelcod/pelco_d.h"
#include "protocol/visca/visca.h"

namespace keldo::cmp::plg::ptz::handler
{

const Enum_info& ptz_protocol_enum_info()
{
    // Built once, on the first call. The numbers must equal the enumerators' values, because
    // ptz_protocol_from_key casts them as they are: key "Ascii" gives 3, which is
    // Ptz_protocol::Ascii.
    static const Enum_info table = []
    {
        Enum_info info;
        info.add(0, "None", "None", "No protocol.");
        info.add(1, "Pelco_d", "Pelco-D", "Pelco-D protocol.");
        info.add(2, "Pelco_d_ext", "Pelco-D Extended", "Pelco-D protocol with extensions.");
        info.add(3, "Ascii", "ASCII", "ASCII protocol.");
        info.add(4, "VISCA", "VISCA", "VISCA protocol.");
        info.add(5, "HP_ETVC", "HP ETVC", "PTZ with position feedback");
        return info;
    }();
    return table;
}

Ptz_protocol ptz_protocol_from_key(const std::string& key)
{
    return static_cast<Ptz_protocol>(ptz_protocol_enum_info().value_from_storage_string(key));
}

const std::string& ptz_protocol_key(Ptz_protocol protocol)
{
    return ptz_protocol_enum_info().storage_text(protocol);
}

std::shared_ptr<Ptz_handler> make_ptz_handler(Ptz_protocol protocol, const Ptz_handler::Emit_callback& emit)
{
    switch (protocol)
    {
    case Ptz_protocol::Pelco_d:
        // One class serves both Pelco-D protocols; the flag is true for the extended one.
        return std::make_shared<protocol::pelcod::Pelco_d>(emit, false);
    case Ptz_protocol::Pelco_d_ext:
        return std::make_shared<protocol::pelcod::Pelco_d>(emit, true);
    case Ptz_protocol::Ascii:
        return std::make_shared<protocol::ascii::Ascii>(emit);
    case Ptz_protocol::VISCA:
        return std::make_shared<protocol::visca::VISCA>(emit);
    case Ptz_protocol::HP_ETVC:
        return std::make_shared<protocol::hpetvc::hpetvc>(emit);
    case Ptz_protocol::None:
        break;
    }
    // Reached for None and for a value that has no case, so callers must test the result.
    return nullptr;
}

} // namespace keldo::cmp::plg::ptz::handler
