// The component model's checks of a component's neighbours
// (keldo/cmp/pipe_connection_check.h) under the engine's names, which the
// plugins use.
#pragma once

#include "keldo/cmp/pipe_connection_check.h"
#include "keldo/sch/connection_information.h"

namespace keldo::sch
{

using cmp::check_input_pipe_connections;
using cmp::check_output_pipe_connections;
using cmp::Connected_components;
using cmp::Connection_count_interval;
using cmp::Connection_count_range;
using cmp::connection_information;
using cmp::has_input_connection;
using cmp::single_output_pipe_component;

} // namespace keldo::sch
