#include "keldo/cmp/builtin/ptz_button_sensor.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

namespace keldo::cmp::builtin
{

namespace
{

namespace pbc = keldo::pb::container::v1;
using pbc::sensors::Sensor;

const std::string input_key = "input";
const std::string output_key = "output";

// Sensor to button: the element of the first sensor's doubles is above 0.
bool button_pressed(const pbc::BaseType& base_type, std::uint32_t element_index)
{
    if (base_type.sensors_size() == 0)
        return false;
    const Sensor& sensor = base_type.sensors(0);
    if (!sensor.has_data() || sensor.data() != Sensor::DOUBLE)
        return false;
    const std::int32_t index = to_int32(element_index);
    return index < sensor.doublevalue_size() && sensor.doublevalue(index) > 0.0;
}

} // namespace

const std::string Ptz_button_sensor::element_index_key = "element_index_id";
const std::string Ptz_button_sensor::button_value_key = "button_value";
const std::string Ptz_button_sensor::button_ptz_id_key = "button_ptz_id";

Ptz_button_sensor::Ptz_button_sensor(const Property_id_to_value_map* values) : Other_component(values)
{
    refuse_stored_values(values, component_info());
    add_property(element_index_key,
                 prop::make_unsigned_property(
                     "Element Index", "The index of the value of the first sensor in an input message.", 0));
    add_property(button_value_key, std::unique_ptr<Property>(prop::make_text_property_pointer(
                                       "Button Key", "The key of a button in a PTZ command.", "")));
    add_property(button_ptz_id_key, std::unique_ptr<Property>(prop::make_text_property_pointer(
                                        "PTZ ID", "The ID of a PTZ command.", "")));
}

Ptz_button_sensor::~Ptz_button_sensor() = default;

const Component_info& Ptz_button_sensor::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Ptz_button_sensor",
        make_pipes({{input_key, {"base_type_safe"}, "Input", "PTZ command or sensor message."}}),
        make_pipes({{output_key,
                     {"base_type_safe"},
                     "Output",
                     "Depending on the input a sensor or PTZ command message."}}),
        message_processing_policy::Concurrent, "PTZ Button Sensor",
        "The PTZ Button Sensor converts a PTZ command message with button to a sensor message and "
        "vice-versa.\n\n"
        "If the input message is a PTZ command with a button whose key is \u2018Button Key\u2019, it will "
        "add a "
        "sensor to the message with a single 1 value.\n\n"
        "Otherwise, if the input message is a sensor message it will read the value indicated by "
        "\u2018Element "
        "Index\u2019 from the first sensor.\n"
        "If that value is strictly greater than 0, it will add a PTZ command to the message containing a "
        "button "
        "with key indicated by 'Button Key'.",
        {Component_keyword::ptz()}, "");
    return info;
}

bool Ptz_button_sensor::initialize(const Component_context&)
{
    element_index_ = prop::read_unsigned(properties(), element_index_key);
    button_key_ = prop::read_string(properties(), button_value_key);
    ptz_id_ = prop::read_string(properties(), button_ptz_id_key);
    return true;
}

bool Ptz_button_sensor::start()
{
    first_use_.clear();
    return true;
}

bool Ptz_button_sensor::process_message(const std::string& input_pipe_id, const Input_message& message,
                                        const Delivery_record&)
{
    return convert(input_pipe_id, message);
}

bool Ptz_button_sensor::convert(const std::string& input_pipe_id, const Input_message& message)
{
    auto copy = copy_container(message);
    if (copy->commands_size() == 0)
    {
        if (button_pressed(*copy, element_index_))
        {
            pbc::commands::Command& command = *copy->add_commands();
            command.set_mytype(pbc::commands::Command::PTZ);
            pbc::commands::PTZ& ptz = *command.MutableExtension(pbc::commands::PTZ::ptzCommand);
            ptz.add_buttonidpressed(button_key_);
            if (!ptz_id_.empty())
                ptz.set_id(ptz_id_);
        }
    }
    else
    {
        // Counted before adding, so that the loop sees only the input's commands.
        const int commands = copy->commands_size();
        for (int i = 0; i < commands; ++i)
        {
            const pbc::commands::Command& command = copy->commands(i);
            if (command.mytype() != pbc::commands::Command::PTZ ||
                !command.HasExtension(pbc::commands::PTZ::ptzCommand))
                continue;
            for (const std::string& key :
                 command.GetExtension(pbc::commands::PTZ::ptzCommand).buttonidpressed())
            {
                if (key != button_key_)
                    continue;
                Sensor& sensor = *copy->add_sensors();
                sensor.set_data(Sensor::DOUBLE);
                sensor.set_structure(Sensor::SCALAR);
                sensor.add_dimension(1);
                sensor.add_doublevalue(1.0);
                sensor.mutable_units()->set_unitvalue(pbc::units::Unit::Normalized);
            }
        }
    }
    if (first_use_.take())
        log_first_time("PTZ Button Sensor '%s' has functioned for the first time.", instance_id());
    return send_derived(input_pipe_id, message,
                        make_base_type_safe_message(std::make_shared<msg::Base_type_safe>(std::move(copy))),
                        output_key);
}

} // namespace keldo::cmp::builtin
