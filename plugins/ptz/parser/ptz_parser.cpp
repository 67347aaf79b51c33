// The PTZ parser: the PTZ controller with its serial port replaced by pipes.
// Text data arriving on "raw_in" is decoded by the incoming protocol into PTZ
// commands on "kld_out"; PTZ commands arriving on "kld_in" are encoded by the
// outgoing protocol into serial commands on "raw_out". It speaks None,
// Pelco_d, Pelco_d_ext and Ascii; VISCA and HP_ETVC select no handler.
#include "ptz_handler.h"
#include "ptz_icon.h"
#include "ptz_messages.h"
#include "ptz_protocol.h"

#include "keldo/cmp/plg/protocol_parser.h"

namespace keldo::cmp::plg::ptz::parser
{

namespace pbc = keldo::pb::container::v1;
using handler::Ptz_command;
using handler::Ptz_handler;
using handler::Ptz_protocol;

// The parser's properties are those of both protocol sides.
using Ptz_parser_properties = handler::Ptz_protocol_properties;

struct Ptz_codec
{
    using Item = Ptz_command;
    using Handler = Ptz_handler;
    using Properties = Ptz_parser_properties;

    static constexpr Protocol_parser_text text{"keldo::cmp::plg::ptz::Ptz_parser", "PTZ parser",
                                               "The PTZ parser parses raw data into keldo PTZ messages."};
    static const std::string& icon() { return handler::ptz_icon_svg(); }

    void read(const Property_access& access) { properties.read_properties(access); }

    // VISCA writes to a serial port and HP ETVC reads one; without a port
    // they have nothing to do here, which the log says once.
    std::shared_ptr<Ptz_handler> make_handler(Protocol_side side, const Ptz_handler::Emit_callback& emit,
                                              const Protocol_parser_warning& warn) const
    {
        const bool incoming = side == Protocol_side::incoming;
        const Ptz_protocol protocol = incoming ? properties.incoming() : properties.outgoing();
        if (protocol == Ptz_protocol::VISCA || protocol == Ptz_protocol::HP_ETVC)
        {
            warn(format("The %s protocol %s needs a serial port; the PTZ parser "
                        "passes that side's messages over.",
                        incoming ? "incoming" : "outgoing", handler::ptz_protocol_key(protocol))
                     .str());
            return nullptr;
        }
        return handler::make_ptz_handler(protocol, emit);
    }

    // The PTZ commands of the message, each with the hardware ID.
    template <typename Encode> void for_each_outgoing(const pbc::BaseType& container, Encode&& encode) const
    {
        for (const auto& command : container.commands())
        {
            if (!command.HasExtension(pbc::commands::PTZ::ptzCommand))
                continue;
            Ptz_command ptz = command.GetExtension(pbc::commands::PTZ::ptzCommand);
            ptz.set_id(properties.hardware_id_text());
            encode(ptz);
        }
    }

    static std::shared_ptr<pbc::BaseType> decoded_container(const std::string& source_id,
                                                            const Ptz_command& command)
    {
        return handler::ptz_command_container(source_id, command);
    }

    static std::shared_ptr<pbc::BaseType> raw_container(const std::string& source_id,
                                                        const std::vector<char>& bytes)
    {
        return handler::serial_command_container(source_id, bytes);
    }

    Ptz_parser_properties properties;
};

using Ptz_parser = Protocol_parser<Ptz_codec>;

} // namespace keldo::cmp::plg::ptz::parser

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::ptz::parser::Ptz_parser)
