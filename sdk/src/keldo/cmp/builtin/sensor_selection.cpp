#include "keldo/cmp/builtin/sensor_selection.h"

#include "keldo/cmp/prop/property_makers.h"

namespace keldo::cmp::builtin
{

Component_pipes sensor_selection_input_pipes()
{
    return make_pipes({{sensor_input_pipe_key, {"base_type_safe"}, "Input", "Message containing sensors."}});
}

Component_pipes sensor_selection_output_pipes()
{
    return make_pipes({{sensor_output_pipe_key,
                        {"base_type_safe"},
                        "Output",
                        "Message with the sensor from the selected index."}});
}

std::unique_ptr<Property> make_sensor_name_property()
{
    return prop::make_text_property(
        "Sensor Name", "Name of the filtered sensor message that should be allowed through the filter.", "");
}

} // namespace keldo::cmp::builtin
