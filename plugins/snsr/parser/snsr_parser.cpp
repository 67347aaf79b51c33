// The Sensor parser: converts sensor readings between Sensor messages and a
// raw text form. Text data items arriving on "raw_in" are decoded by the
// incoming protocol and every sensor found leaves on "kld_out", one a
// message; every sensor arriving on "kld_in" is encoded by the outgoing
// protocol and leaves on "raw_out" as one text data item.
#include "snsr_protocol.h"

#include "keldo/cmp/plg/protocol_parser.h"

namespace keldo::cmp::plg::snsr::parser
{

namespace pbc = keldo::pb::container::v1;
using handler::Sensor;
using handler::Snsr_handler;

// "protocol_in" and "protocol_out", storage texts of the protocol table.
struct Snsr_parser_properties
{
    // Both directions start as None, for which make_snsr_handler() returns no handler. The ids
    // given here must match those that read_protocols() looks up.
    Snsr_parser_properties()
        : protocol_in(prop::enum_choice_property_definition(
              snsr_protocol_enum_info(), "protocol_in", "Incoming protocol",
              "Protocol used for messages coming from the hardware.",
              static_cast<Enum_info::value_type>(Snsr_protocol::None))),
          protocol_out(prop::enum_choice_property_definition(
              snsr_protocol_enum_info(), "protocol_out", "Outgoing protocol",
              "Protocol used for messages going to the hardware.",
              static_cast<Enum_info::value_type>(Snsr_protocol::None)))
    {
    }

    void create_properties(Property_owner& owner) const
    {
        // Pointers keep the loop from copying the two records.
        for (const auto* record : {&protocol_in, &protocol_out})
            owner.add_property(record->id(), record->create_property());
    }

    // A text that names no protocol throws keldo::Bad_enum_storage_string.
    std::pair<Snsr_protocol, Snsr_protocol> read_protocols(const Property_access& properties) const
    {
        // The table maps stored texts to enumerators, so "Keldo-Json" gives
        // Snsr_protocol::Keldo_Json. The pair returned is incoming first, the order on which
        // make_handler() relies.
        const auto& table = snsr_protocol_enum_info();
        const auto in =
            table.enum_from_storage_string<Snsr_protocol>(prop::read_string(properties, "protocol_in"));
        const auto out =
            table.enum_from_storage_string<Snsr_protocol>(prop::read_string(properties, "protocol_out"));
        return {in, out};
    }

    prop::Text_property_definition_record protocol_in;
    prop::Text_property_definition_record protocol_out;
};

// Supplies the sensor-specific parts to the Protocol_parser template: the item and handler types,
// the properties, the handlers and the containers for both directions. Its only changing state is
// the pair of protocols.
struct Snsr_codec
{
    using Item = Sensor;
    using Handler = Snsr_handler;
    using Properties = Snsr_parser_properties;

    static constexpr Protocol_parser_text text{"keldo::cmp::plg::snsr::Snsr_parser", "Sensor parser",
                                               "The Sensor parser (re)transforms sensor messages."};

    static const std::string& icon()
    {
        static const std::string icon =
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">)"
            R"(<circle cx="32" cy="24" r="13" fill="#4DD0E1"/><circle cx="32" cy="24" r="9" fill="#B2EBF2"/>)"
            R"(<circle cx="32" cy="24" r="3.5" fill="#3F51B5"/>)"
            R"(<polygon points="2,25 8,25 11,16 15,33 18,21 20,25 24,25 24,27 19,27 18,25 15,38 11,22 9,27 2,27")"
            R"( fill="#3F51B5"/></svg>)";
        return icon;
    }

    // Must run before make_handler(), which would otherwise still see None on both sides. If
    // either text is bad, the exception leaves before the assignment and the earlier pair stays
    // whole.
    void read(const Property_access& access) { protocols = properties.read_protocols(access); }

    // Picks the protocol by side and passes the callback on. The result is null when that side is
    // None, so a caller must check it before use.
    std::shared_ptr<Snsr_handler> make_handler(Protocol_side side, const Snsr_handler::Emit_callback& emit,
                                               const Protocol_parser_warning&) const
    {
        return make_snsr_handler(side == Protocol_side::incoming ? protocols.first : protocols.second, emit);
    }

    // Calls encode once for each sensor, in container order: three sensors give three calls, and a
    // container without sensors gives none.
    template <typename Encode> void for_each_outgoing(const pbc::BaseType& container, Encode&& encode) const
    {
        for (const auto& sensor : container.sensors())
            encode(sensor);
    }

    // Wraps one decoded sensor in a container of its own under the given source id. The sensor is
    // copied, so the caller's object stays unchanged.
    static std::shared_ptr<pbc::BaseType> decoded_container(const std::string& source_id,
                                                            const Sensor& sensor)
    {
        builtin::Base_type_builder builder{std::string()};
        builder.set_source_id(source_id);
        *builder.container()->add_sensors() = sensor;
        return builder.take_container();
    }

    // Each sensor's bytes leave as one text item.
    static std::shared_ptr<pbc::BaseType> raw_container(const std::string& source_id,
                                                        const std::vector<char>& bytes)
    {
        builtin::Base_type_builder builder{std::vector<std::string>()};
        builder.set_source_id(source_id);
        // The string is built from the full range of bytes, so its length does not depend on a
        // terminator. The item is marked ASCII whichever outgoing protocol produced it.
        builder.add_data_bytes(std::string(bytes.begin(), bytes.end()))
            .mutable_metadata()
            .set_text_codec(pbc::data::Codec::ASCII);
        return builder.take_container();
    }

    Snsr_parser_properties properties;
    // None on both sides until read() has run.
    std::pair<Snsr_protocol, Snsr_protocol> protocols{Snsr_protocol::None, Snsr_protocol::None};
};

using Snsr_parser = Protocol_parser<Snsr_codec>;

} // namespace keldo::cmp::plg::snsr::parser

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::snsr::parser::Snsr_parser)
