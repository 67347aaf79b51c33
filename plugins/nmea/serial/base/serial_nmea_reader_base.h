// What the two serial NMEA readers share: the port with its line buffer, the
// serial, system-coordinate and branch properties, the line filter (every
// line that begins with '$') and the message of one sentence. The variants
// choose the output pipe.
#pragma once

#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/prop/nmea_system_coordinates.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/serial_port_properties.h"
#include "keldo/ext/bst/asio/serial_port_holder.h"

#include <boost/signals2/connection.hpp>

#include <string>

namespace keldo::cmp::plg::nmea::serial
{

class Serial_nmea_reader_base : public Plugin_component_implementation
{
  public:
    using Line_buffer = ext::bst::asio::Newline_serial_buffer<10, 255>;

    // Refuses stored values for the variant of the description.
    Serial_nmea_reader_base(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values,
                            const Component_info& info);
    ~Serial_nmea_reader_base() override;

    bool initialize(const Component_context& context) override;
    bool start() override;
    bool stop() override;

  protected:
    // Publishes the line on the variant's pipe.
    virtual void send_sentence(const std::string& line, bool system_coordinate) = 0;
    // Sends the message of the line on the pipe.
    void publish(const std::string& line, bool system_coordinate, const std::string& pipe);

  private:
    void on_line(const std::string& line);

    prop::Serial_port serial_;
    prop::Nmea_system_coordinates coordinates_;
    prop::Unsigned_property_definition_record branch_;
    ext::bst::asio::Serial_port_holder<Line_buffer> port_;
    boost::signals2::scoped_connection line_connection_;
    std::string instance_id_;
};

} // namespace keldo::cmp::plg::nmea::serial
