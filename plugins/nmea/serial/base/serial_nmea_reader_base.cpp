/*
 * Turns lines from a serial port into messages. initialize reads the properties, opens the port
 * and subscribes on_line to its line signal; start and stop then only switch the port. A line that
 * passes the filter goes from on_line to the variant's send_sentence, which picks a pipe and comes
 * back through publish. instance_id_ and coordinates_ are filled in initialize and read again for
 * each sentence.
 */
#include "serial_nmea_reader_base.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/prop/connect_serial_port.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"

namespace keldo::cmp::plg::nmea::serial
{

namespace pbc = keldo::pb::container::v1;

Serial_nmea_reader_base::Serial_nmea_reader_base(const Plugin_callback_data& callbacks,
                                                 const Property_id_to_value_map* values,
                                                 const Component_info& info)
    : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0)),
      port_(ext::bst::asio::Io_service_context::make_fixed(1))
{
    refuse_stored_values(values, info);
    builtin::add_property_group_by<prop::Serial_port>([&] { serial_.create_properties(*this); });
    builtin::add_property_group_by<prop::Nmea_system_coordinates>([&]
                                                                  { coordinates_.create_properties(*this); });
    builtin::add_property_group<prop::Branch>(*this, branch_);
}

Serial_nmea_reader_base::~Serial_nmea_reader_base()
{
    // Members are destroyed in reverse order, so instance_id_, which publish reads, would go
    // before the connection. Cutting the connection here keeps new lines out of on_line first.
    line_connection_.disconnect();
}

bool Serial_nmea_reader_base::initialize(const Component_context&)
{
    // A repeated initialize drops the subscription to the previous port before that port is
    // replaced.
    line_connection_.disconnect();
    instance_id_ = prop::read_string(property_access(), "instance_id");
    serial_.read_properties(property_access());
    coordinates_.read_properties(property_access());
    // instance_id_ and serial_ are arguments here, so both have to be read first. If no port
    // results, initialize returns false and nothing is subscribed.
    port_.replace(cmp::prop::connect_serial_port<Line_buffer>(port_.context(), serial_, instance_id_));
    if (!port_)
        return false;
    line_connection_ = port_->line_signal().connect([this](const std::string& line) { on_line(line); });
    return true;
}

bool Serial_nmea_reader_base::start()
{
    port_.start();
    return true;
}

bool Serial_nmea_reader_base::stop()
{
    // The line subscription outlives a stop; only initialize and the destructor cut it.
    port_.stop();
    return true;
}

void Serial_nmea_reader_base::on_line(const std::string& line)
{
    // The test for an empty line comes first because front() on an empty string is undefined.
    // "$GPGGA,..." passes, "!AIVDM,..." is dropped.
    if (line.empty() || line.front() != '$')
        return;
    // The lock is held until send_sentence returns, so the state test and the send happen under
    // the same hold.
    const auto processing = lock_processing_shared();
    if (get_state() != component_state::Running)
        return;
    send_sentence(line, coordinates_.is_system_coordinate(line));
}

void Serial_nmea_reader_base::publish(const std::string& line, bool system_coordinate,
                                      const std::string& pipe)
{
    builtin::Base_type_builder builder{std::string()};
    builder.set_source_id(instance_id_);
    // The instance id serves as source id and as data id, so a receiver sees the same name in both
    // places.
    builder.add_data_bytes(line)
        .set_data_id(instance_id_)
        .mutable_metadata()
        .set_time_base(1, 1)
        .set_text_codec(pbc::data::Codec::ASCII);
    builder.add_geographic_coordinate(system_coordinate, line, coordinates_.epsg);
    send_output_message(builder.make_output_message(), pipe);
}

} // namespace keldo::cmp::plg::nmea::serial
