// The Serial NMEA Reader+: the sentences of a GNSS receiver on a serial
// port, the system coordinate ones on "event" and all others on "nmea".
#include "serial_nmea_reader_base.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/plg/plugin_export.h"

namespace keldo::cmp::plg::nmea::serial
{

class Serial_nmea_reader_plus final : public Serial_nmea_reader_base
{
  public:
    // The base constructor needs the description before this object exists, when a virtual call
    // could not reach this class yet. That is why it comes from a static function.
    Serial_nmea_reader_plus(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Serial_nmea_reader_base(callbacks, values, static_component_info())
    {
    }

    // The description is built on the first call and shared by all instances; C++ makes the
    // initialisation of a local static happen once even if several threads arrive together.
    static const Component_info& static_component_info()
    {
        // The pipe keys "event" and "nmea" are repeated as plain text in send_sentence. Renaming
        // one here means renaming it there too.
        static const Component_info info(
            "keldo::cmp::plg::nmea::serial::Serial_nmea_reader_plus", {},
            builtin::make_pipes({{"event",
                                  {message_type::base_type_safe()},
                                  "Event",
                                  "NMEA messages with system coordinates."},
                                 {"nmea",
                                  {message_type::base_type_safe()},
                                  "NMEA",
                                  "NMEA messages without system coordinates."}}),
            2, "Serial NMEA Reader+",
            "The Serial NMEA Reader+ reads GPS information from a connected NMEA device.\n\n"
            "This information can be used to enrich other data with the use of the Coordinate Combiner.\n\n"
            "The Reader+ differs from the normal NMEA Reader in that it can output the system coordinates "
            "separately from the other NMEA data. And thus has two separate output pipes.\n\n"
            "The baud rate property should be set to the same baud rate that the hardware device uses.\n"
            "The system coordinate sentence should be set to the system coordinate that the hardware device "
            "uses.",
            {Component_keyword("gnss", "GNSS"), Component_keyword("serial", "Serial")},
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\"><circle cx=\"50\" cy=\"50\" "
            "r=\"35\" fill=\"none\" stroke=\"black\" stroke-width=\"5\"/><path d=\"M50 30 v40 M30 50 h40\" "
            "stroke=\"black\" stroke-width=\"8\"/></svg>");
        return info;
    }

    // Hands out the same object the constructor passed to the base, so both views of the
    // description agree.
    const Component_info& get_component_info() const override { return static_component_info(); }

  protected:
    void send_sentence(const std::string& line, bool system_coordinate) override
    {
        // Each sentence goes to exactly one pipe. With system_coordinate true it is sent on
        // "event" and does not appear on "nmea"; with false it is the other way round. The flag is
        // also passed on, because publish gives it to the message builder.
        publish(line, system_coordinate, system_coordinate ? "event" : "nmea");
    }
};

} // namespace keldo::cmp::plg::nmea::serial

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::nmea::serial::Serial_nmea_reader_plus)
