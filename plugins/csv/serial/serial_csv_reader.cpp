// The Serial CSV Reader: lines of delimiter-separated numbers from a sensor
// device on a serial port become, for every sensor profile, one message on
// "output" with one sensor of the numbers the profile selects.
#include "csv_fields.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/connect_serial_port.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/serial_port_properties.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/ext/bst/asio/serial_port_holder.h"
#include "keldo/log/counting_throttle.h"
#include "keldo/log/refusal_log.h"

#include <boost/signals2/connection.hpp>

#include <chrono>
#include <mutex>

namespace keldo::cmp::plg::csv::serial
{

namespace pbc = keldo::pb::container::v1;
using Line_buffer = ext::bst::asio::Newline_serial_buffer<1, 1>;

// The delimiter and the sensor profiles.
struct Serial_csv_reader_properties
{
    // One profile stands ready before any property is read, so the "sensors" collection is created
    // with an entry in it.
    Serial_csv_reader_properties() : sensors{{0, 0, "Default Sensor", {0}}} {}

    // The present members become the initial property values, so the defaults are set in one
    // place: the member initializers and the constructor above.
    void create_properties(Property_owner& owner) const
    {
        owner.add_property(
            "delimiter",
            prop::make_text_property(
                "Delimiter", "The text character used as a seperator in the incoming string.", delimiter));
        std::vector<Property_value> values(sensors.begin(), sensors.end());
        owner.add_property("sensors", std::make_unique<Property>(
                                          "Sensors", "The sensor data format.", Property::collection,
                                          property_value_type::Sensor_configuration, Property_value_range(),
                                          Property_dependencies(), default_property_attributes(),
                                          std::move(values), Property_attributes()));
    }

    void read_properties(const Property_access& properties)
    {
        delimiter = prop::read_string(properties, "delimiter");
        // Without this, the default profile, or those of an earlier initialize, would stay in
        // front of the ones read now.
        sensors.clear();
        for (const Property_value& value : properties.get_property("sensors")->get_values())
            sensors.push_back(std::get<Sensor_configuration>(value));
    }

    std::string delimiter = ",";
    std::vector<Sensor_configuration> sensors;
};

// initialize reads the properties, opens the port and connects its line signal to on_line; start
// and stop run and halt the port. From then on the port drives the work: on_line turns each line
// into numbers and sends one message per profile. The line handler uses profiles_ and delimiter_,
// copies taken at initialize, and not the property record.
class Serial_csv_reader final : public Plugin_component_implementation
{
  public:
    Serial_csv_reader(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0)),
          port_(ext::bst::asio::Io_service_context::make_fixed(1))
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group_by<prop::Serial_port>([&] { serial_.create_properties(*this); });
        builtin::add_property_group_by<Serial_csv_reader_properties>(
            [&] { properties_.create_properties(*this); });
    }

    // The slot holds this. skipped_ and dropped_ are declared after line_connection_ and so are
    // destroyed before it; disconnecting here keeps a new line from reaching them once they are
    // gone.
    ~Serial_csv_reader() override { line_connection_.disconnect(); }

    static const Component_info& static_component_info()
    {
        // Built on the first call and shared by all instances. The pipe name "output" must stay
        // the same as the one on_line sends to.
        static const Component_info info(
            "keldo::cmp::plg::csv::serial::Serial_csv_reader", {},
            builtin::make_pipes({{"output",
                                  {message_type::base_type_safe()},
                                  "Output",
                                  "Sensor message tagged with a unit type."}}),
            2, "Serial CSV Reader",
            "The Serial CSV Reader reads incoming delimiter separated sensor values from a serial device.\n\n"
            "CSV stands for comma separated values, but any delimiter can be specified.\n"
            "A serial sensor device would send a string of delimiter separated sensor values to the Serial "
            "CSV "
            "Reader.\n"
            "For each sensor profile, the component then sends a sensor output message containing a single "
            "sensor with those values and unit as specified by the profile.",
            {Component_keyword("serial", "Serial")},
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\"><path d=\"M20 30 h60 M20 50 "
            "h60 "
            "M20 70 h60 M40 20 v60 M60 20 v60\" stroke=\"black\" stroke-width=\"5\"/></svg>");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        // A repeated initialize lets go of the old port's signal first, so on_line is not called
        // for it while the settings change.
        line_connection_.disconnect();
        instance_id_ = prop::read_string(property_access(), "instance_id");
        branch_.read_value(property_access());
        serial_.read_properties(property_access());
        properties_.read_properties(property_access());
        // The port needs the settings read just above. When none could be connected, the holder is
        // empty and initialize fails with no slot connected.
        port_.replace(cmp::prop::connect_serial_port<Line_buffer>(port_.context(), serial_, instance_id_));
        if (!port_)
            return false;
        line_connection_ = port_->line_signal().connect([this](const std::string& line) { on_line(line); });
        // Filled after the slot is connected; on_line does not touch these copies before it has
        // seen the state Running.
        profiles_ = properties_.sensors;
        delimiter_ = properties_.delimiter;
        return true;
    }

    bool start() override
    {
        port_.start();
        return true;
    }

    bool stop() override
    {
        // The port stops before the count is closed, because a line counted later would be missing
        // from the closing total.
        port_.stop();
        dropped_.close();
        return true;
    }

  private:
    // Every line gives either one message per profile or none at all. An empty line is passed over
    // without being counted as dropped.
    void on_line(const std::string& line)
    {
        if (line.empty())
            return;
        // The state is read under this lock, and the lock is held until the last profile's message
        // is sent.
        const auto processing = lock_processing_shared();
        if (get_state() != component_state::Running)
            return;
        const auto fields = convert_fields(line, delimiter_);
        if (!fields)
        {
            // Stored before the count, since counting may tell the report at once, and the report
            // quotes this line.
            last_dropped_ = line;
            dropped_.count();
            return;
        }
        for (const Sensor_configuration& profile : profiles_)
        {
            builtin::Base_type_builder builder{std::string()};
            builder.set_source_id(instance_id_);
            // The order and repeats of the profile's ids are kept: on the line "5,6,7" the ids 2,
            // 0 give 7, 5. On the same line the ids 0, 9 give only 5, with a warning for the 9.
            const std::vector<double> values = select_values(
                *fields, profile.ids, [this](const std::string& what) { skipped_.refuse("exception: %s", what); });
            auto sensor = builder.add_sensor().set_name(profile.name);
            set_unit_number(sensor.sensor(), profile.unit);
            // The shape follows the values found, not the ids asked for. Two ids of which one is
            // beyond the line give a SCALAR of dimension 1; no value at all gives a VECTOR of
            // dimension 0, which is still sent.
            sensor
                .set_structure(values.size() == 1 ? pbc::sensors::Sensor::SCALAR
                                                  : pbc::sensors::Sensor::VECTOR)
                .add_dimension(static_cast<std::int32_t>(values.size()));
            for (const double value : values)
                sensor.add_double_value(value);
            send_output_message(builder.make_output_message(), "output");
        }
    }

    // Any number, also one that the unit table does not name.
    static void set_unit_number(pbc::sensors::Sensor& sensor, std::int32_t unit)
    {
        // Reflection takes the unit as a plain integer, where the generated setter wants the enum
        // type. The field is looked up by its schema name, so a rename there would still compile
        // and fail only here at run time.
        auto& units = *sensor.mutable_units();
        const auto* field = units.GetDescriptor()->FindFieldByName("UnitValue");
        units.GetReflection()->SetEnumValue(&units, field, unit);
    }

    prop::Unsigned_property_definition_record branch_;
    prop::Serial_port serial_;
    Serial_csv_reader_properties properties_;
    std::vector<Sensor_configuration> profiles_;
    std::string delimiter_;
    ext::bst::asio::Serial_port_holder<Line_buffer> port_;
    // Assigning a new connection or destroying this one disconnects the old slot.
    boost::signals2::scoped_connection line_connection_;
    std::string instance_id_;
    // Lines lost to a field that is no number, told at most once a second;
    // written and told on the port's thread.
    std::string last_dropped_;
    // Indices beyond a line's fields, as often as the device sends short lines.
    log::Refusal_log skipped_{log::Severity::Warning, 1, log::Refusal_log::default_interval,
                              [this](const std::string& line) { return make_log_message(line); }};
    // Declared after last_dropped_, which its callback reads, so the string outlives it. The
    // closing report gives the total alone; the others give the count since the last report, the
    // latest line and the total so far.
    log::Counting_throttle dropped_{
        std::chrono::seconds(1), [this](const log::Counting_throttle::Report& report)
        {
            KELDO_LOG(
                Warning,
                make_log_message(
                    report.closing
                        ? format("%s line(s) dropped in all, holding a field that is no number.",
                                 std::to_string(report.total))
                              .str()
                        : format("%s line(s) dropped, holding a field that is no number; the last: \"%s\" "
                                 "(%s so far)",
                                 std::to_string(report.count), last_dropped_, std::to_string(report.total))
                              .str()));
        }};
};

} // namespace keldo::cmp::plg::csv::serial

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::csv::serial::Serial_csv_reader)
