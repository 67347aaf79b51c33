// The Sensor parser: converts sensor readings between Sensor messages and a
// raw text form. Text data items arriving on "raw_in" are decoded by the
// incoming protocol and every sensor found leaves on "kld_out", one a
// message; every sensor arriving on "kld_in" is encoded by the outgoing
// protocol and leaves on "raw_out" as one text data item.
#include "snsr_protocol.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

namespace keldo::cmp::plg::snsr::parser
{

namespace pbc = keldo::pb::container::v1;
using handler::Sensor;
using handler::Snsr_handler;

// "protocol_in" and "protocol_out", storage texts of the protocol table.
struct Snsr_parser_properties
{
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
        for (const auto* record : {&protocol_in, &protocol_out})
            owner.add_property(record->id(), record->create_property());
    }

    // A text that names no protocol throws keldo::Bad_enum_storage_string.
    std::pair<Snsr_protocol, Snsr_protocol> read_protocols(const Property_access& properties) const
    {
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

class Snsr_parser final : public Plugin_component_implementation
{
  public:
    Snsr_parser(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0))
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group_by<Snsr_parser_properties>([&] { properties_.create_properties(*this); });
    }

    ~Snsr_parser() override
    {
        outgoing_.reset();
        incoming_.reset();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::snsr::Snsr_parser",
            builtin::make_pipes(
                {{"kld_in", {message_type::base_type_safe()}, "Keldo-Input", "Keldo encoded ASCII messages."},
                 {"raw_in", {message_type::base_type_safe()}, "Raw-Input", "Raw messages."}}),
            builtin::make_pipes(
                {{"kld_out",
                  {message_type::base_type_safe()},
                  "Keldo-Output",
                  "Keldo encoded ASCII messages."},
                 {"raw_out", {message_type::base_type_safe()}, "Raw-Output", "Raw messages."}}),
            message_processing_policy::Exclusive, "Sensor parser",
            "The Sensor parser (re)transforms sensor messages.", {Component_keyword::ptz()}, icon_svg());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        instance_id_ = prop::read_string(property_access(), "instance_id");
        branch_.read_value(property_access());
        const auto [in, out] = properties_.read_protocols(property_access());
        const Snsr_handler::Emit_callback emit = [this](Sensor& sensor) { on_decoded_sensor(sensor); };
        incoming_ = make_snsr_handler(in, emit);
        outgoing_ = make_snsr_handler(out, emit);
        return true;
    }

    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record&) override
    {
        if (input_pipe_id == "raw_in")
            process_raw_input(message);
        else
            process_sensor_input(message);
        return true;
    }

  private:
    static const std::string& icon_svg()
    {
        static const std::string icon =
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">)"
            R"(<circle cx="32" cy="24" r="13" fill="#4DD0E1"/><circle cx="32" cy="24" r="9" fill="#B2EBF2"/>)"
            R"(<circle cx="32" cy="24" r="3.5" fill="#3F51B5"/>)"
            R"(<polygon points="2,25 8,25 11,16 15,33 18,21 20,25 24,25 24,27 19,27 18,25 15,38 11,22 9,27 2,27")"
            R"( fill="#3F51B5"/></svg>)";
        return icon;
    }

    // Every TEXT data item with a buffer goes to the incoming handler.
    void process_raw_input(const Input_message& message)
    {
        if (!incoming_)
            return;
        const auto container =
            message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
        builtin::for_each_text_item(*container, [&](const std::string& bytes)
                                    { incoming_->decode(bytes.data(), bytes.size()); });
    }

    void on_decoded_sensor(const Sensor& sensor)
    {
        builtin::Base_type_builder builder{std::string()};
        builder.set_source_id(instance_id_);
        *builder.container()->add_sensors() = sensor;
        send_base_type(builder.take_container(), "kld_out");
    }

    // Every sensor the outgoing handler gives bytes for leaves as one text item.
    void process_sensor_input(const Input_message& message)
    {
        if (!outgoing_)
            return;
        const auto container =
            message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
        for (const auto& sensor : container->sensors())
        {
            const auto bytes = outgoing_->encode(sensor);
            if (bytes.empty())
                continue;
            builtin::Base_type_builder builder{std::vector<std::string>()};
            builder.set_source_id(instance_id_);
            builder.add_data_bytes(std::string(bytes.begin(), bytes.end()))
                .mutable_metadata()
                .set_text_codec(pbc::data::Codec::ASCII);
            send_base_type(builder.take_container(), "raw_out");
        }
    }

    bool send_base_type(std::shared_ptr<pbc::BaseType> container, const std::string& output_pipe_id)
    {
        return send_output_message(std::make_unique<msg::Base_type_safe_message>(
                                       std::make_shared<msg::Base_type_safe>(std::move(container))),
                                   output_pipe_id);
    }

    std::string instance_id_;
    prop::Unsigned_property_definition_record branch_;
    Snsr_parser_properties properties_;
    std::shared_ptr<Snsr_handler> incoming_;
    std::shared_ptr<Snsr_handler> outgoing_;
};

} // namespace keldo::cmp::plg::snsr::parser

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::snsr::parser::Snsr_parser)
