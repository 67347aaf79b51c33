// What the Sensor Filter and the Matrix Filter share: a container of sensors
// arrives on "input", the sensors chosen by name (or position) leave on
// "output".
#pragma once

#include "keldo/cmp/builtin/builtin_frame.h"

#include <memory>
#include <string>

namespace keldo::cmp::builtin
{

inline const std::string sensor_input_pipe_key = "input";
inline const std::string sensor_output_pipe_key = "output";

Component_pipes sensor_selection_input_pipes();
Component_pipes sensor_selection_output_pipes();

// "Sensor Name": the name of the sensors let through, empty by default.
std::unique_ptr<Property> make_sensor_name_property();

} // namespace keldo::cmp::builtin
