// The two inputs of the components that a sensor value steers (the Gate and
// the Message Queue): "control" takes the sensor messages, "data" the
// messages of any type that leave on "output".
#pragma once

#include "keldo/cmp/builtin/builtin_frame.h"

#include <cstdint>
#include <memory>
#include <string>

namespace keldo::cmp::builtin
{

inline const std::string control_pipe_key = "control";
inline const std::string data_pipe_key = "data";
inline const std::string output_pipe_key = "output";

// "control" (base_type_safe), "data" (any) and "output" (any), each with its description.
Component_pipes control_data_input_pipes(Message_text control, Message_text data);
Component_pipes control_data_output_pipes(Message_text output);

// "Element Index": which value of the control message's first sensor counts.
std::unique_ptr<Property> make_control_element_index_property(std::uint32_t value);

} // namespace keldo::cmp::builtin
