// The NMEA Parser: decodes the NMEA text of the Geographic coordinates that
// arrive on "nmea", sends after every decoded sentence what it changed on
// "evts" and, whenever anything arrives on "clk", every value known so far
// on "poll". A heading received on "heading" replaces heading and yaw of
// the polls.
#include "gps_summary_decoder.h"
#include "gps_summary_emitter.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/nmea_system_coordinates.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"
#include "keldo/sch/pipe_connection_check.h"

#include <boost/signals2/connection.hpp>

namespace keldo::cmp::plg::nmea::parser
{

namespace pbc = keldo::pb::container::v1;
using keldo::nmea::Emission_mode;
using keldo::nmea::Gps_summary;

// Connects the decoder and the emitter to the pipes. Text from "nmea" goes through the decoder,
// whose summary signal makes the emitter build an event message, and the event signal passes that
// to send for "evts". A message on "clk" skips the decoder and has the emitter build a poll from
// the stored summary for "poll". A message on "heading" is just remembered until the next poll.
// Signals are wired in initialize, so nothing is sent before it has run.
class Nmea_parser final : public Plugin_component_implementation
{
  public:
    Nmea_parser(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info());
        // Both settings get their starting values before create_properties runs on them; the epsg
        // code comes from the emitter's default, so that default is kept in one place.
        coordinates_.system_coordinate_sentence.clear();
        coordinates_.epsg = emitter_.epsg;
        builtin::add_property_group_by<prop::Nmea_system_coordinates>(
            [&] { coordinates_.create_properties(*this); });
    }

    ~Nmea_parser() override
    {
        // The connected slots capture this, so they are cut off before any member they use is
        // destroyed.
        summary_connection_.disconnect();
        poll_connection_.disconnect();
        event_connection_.disconnect();
    }

    static const Component_info& static_component_info()
    {
        // The pipe names are matched as plain strings in process_message_exclusive, initialize and
        // the send calls, so a renamed pipe has to be changed there too.
        static const Component_info info(
            "keldo::cmp::plg::csv::serial::Nmea_parser",
            builtin::make_pipes({{"nmea", {message_type::base_type_safe()}, "Input", "NMEA messages."},
                                 {"clk",
                                  {message_type::base_type_safe()},
                                  "Clock",
                                  "Send something here to poll the state machine in the GPS parser."},
                                 {"heading",
                                  {message_type::base_type_safe()},
                                  "Heading",
                                  "Use the heading on this pipe (sensor{name:'heading':datatype:DOUBLE})."}}),
            builtin::make_pipes(
                {{"poll", {message_type::base_type_safe()}, "poll", "Coordinate/sensor/Gps messages."},
                 {"evts", {message_type::base_type_safe()}, "evts", "Coordinate/sensor/Gps messages."}}),
            message_processing_policy::Exclusive, "NMEA Parser",
            "The NMEA Parser analyzes incoming NMEA data and converts it into coordinate and heading sensor "
            "format.\n",
            {Component_keyword("imu", "IMU")}, "");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context& context) override
    {
        // Drops a heading received before this initialization; until a new one arrives, on_clock
        // leaves the summary's heading and yaw as they are.
        heading_known_ = false;
        coordinates_.read_properties(property_access());
        instance_id_ = prop::read_string(property_access(), "instance_id");
        // A new initialization replaces the connections of the last one.
        summary_connection_.disconnect();
        const auto connections = sch::connection_information(context, describe(), true);
        // Event messages are built only when something is connected to "evts". Without a
        // connection the decoder still updates the summary, so polls are unaffected. The explicit
        // disconnect above is needed because this assignment may be skipped.
        if (connections && connections->output_connection_count(instance_id_, "evts") > 0)
            summary_connection_ = decoder_.summary_signal.connect(
                [this](const Gps_summary& summary) { emitter_.emit(summary, Emission_mode::event); });
        emitter_.system_coordinate_sentence = coordinates_.system_coordinate_sentence;
        emitter_.epsg = coordinates_.epsg;
        emitter_.instance_id = instance_id_;
        // Assigning to a scoped_connection disconnects the one it held, so a repeated initialize
        // does not leave two slots that would send each message twice.
        poll_connection_ = emitter_.poll_signal.connect([this](std::shared_ptr<pbc::BaseType> message)
                                                        { send(*message, "poll"); });
        event_connection_ = emitter_.event_signal.connect([this](std::shared_ptr<pbc::BaseType> message)
                                                          { send(*message, "evts"); });
        return true;
    }

    // Returns true for "clk" and for an "nmea" message in which a Geographic coordinate was found,
    // even if decoding then failed. A heading yields false even when it was stored, since it
    // produces no output by itself.
    bool process_message_exclusive(const std::string& pipe, const Input_message& message,
                                   const Delivery_record&) override
    {
        if (pipe == "nmea")
            return on_nmea(message);
        if (pipe == "clk")
            return on_clock();
        if (pipe == "heading")
            on_heading(message);
        return false;
    }

  private:
    bool on_nmea(const Input_message& message)
    {
        if (message->get_type() != message_type::base_type_safe())
            return false;
        // The text is copied out so that the container handle is gone, at the end of the inner
        // block, before the decoder is locked and runs.
        std::optional<std::string> text;
        {
            const auto container =
                message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
            for (const auto& coordinate : container->coordinates())
            {
                if (coordinate.HasExtension(pbc::coordinates::Geographic::coordinate))
                {
                    text = coordinate.GetExtension(pbc::coordinates::Geographic::coordinate).nmea();
                    // The first Geographic coordinate decides, even if its text is empty; later
                    // ones in the same message are not read.
                    break;
                }
            }
        }
        if (!text)
            return false;
        std::lock_guard<std::mutex> lock(decoder_.mutex());
        try
        {
            decoder_.decode(*text);
        }
        catch (...)
        {
            // Malformed sentences are dropped; the summary keeps what it had.
        }
        return true;
    }

    bool on_clock()
    {
        // Held until the poll has been sent, because boost signals call their slots directly. The
        // mutex is not recursive, so nothing reached from send may lock it again.
        std::lock_guard<std::mutex> lock(decoder_.mutex());
        Gps_summary& summary = decoder_.summary();
        if (heading_known_)
        {
            // Written into the summary itself, so the value stays until a later sentence replaces
            // it, and the next poll puts it back. No change bit is set, so events do not carry it.
            summary.heading = last_heading_;
            summary.yaw = last_heading_;
        }
        // A failure while building or sending the poll is swallowed, and the clock message still
        // counts as handled.
        try
        {
            emitter_.poll(summary);
        }
        catch (...)
        {
        }
        return true;
    }

    void on_heading(const Input_message& message)
    {
        if (message->get_type() != message_type::base_type_safe())
            return;
        const auto container =
            message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
        for (const auto& sensor : container->sensors())
        {
            // There is no break, so with several matching sensors the last one wins; of its values
            // the first is taken. A sensor of another data type is skipped, and the earlier
            // heading stays.
            if (sensor.has_name() && sensor.name() == "heading" && sensor.has_data() &&
                sensor.data() == pbc::sensors::Sensor::DOUBLE && sensor.doublevalue_size() > 0)
            {
                last_heading_ = sensor.doublevalue(0);
                heading_known_ = true;
            }
        }
    }

    void send(const pbc::BaseType& message, const std::string& pipe)
    {
        // The message is copied, so what goes out on the pipe shares no data with the object the
        // signal handed over.
        send_output_message(
            std::make_unique<msg::Base_type_safe_message>(
                std::make_shared<msg::Base_type_safe>(std::make_shared<pbc::BaseType>(message))),
            pipe);
    }

    prop::Nmea_system_coordinates coordinates_;
    // A separate flag is needed because 0.0 is a valid heading and cannot stand for "none
    // received".
    bool heading_known_ = false;
    double last_heading_ = 0.0;
    keldo::nmea::Gps_summary_emitter emitter_;
    keldo::nmea::Gps_summary_decoder decoder_;
    std::string instance_id_;
    // Declared after the emitter and the decoder, the connections are destroyed before them, since
    // members go in reverse order; keep that order when adding members.
    boost::signals2::scoped_connection summary_connection_;
    boost::signals2::scoped_connection poll_connection_;
    boost::signals2::scoped_connection event_connection_;
};

} // namespace keldo::cmp::plg::nmea::parser

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::nmea::parser::Nmea_parser)
