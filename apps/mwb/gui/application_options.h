// The GUI program's group "Application": the multimedia framework through
// which video plays and the high-DPI switch.
#pragma once

#include "keldo/enum_info.h"

#include <boost/any.hpp>
#include <boost/program_options/options_description.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace keldo::gui::app
{

enum class Multimedia_framework : std::int32_t
{
    qtav = 0,
    gstreamer = 1
};

// "qtav" ("QtAV") and "gstreamer" ("GStreamer"), built once.
const Enum_info& multimedia_framework_table();

std::ostream& operator<<(std::ostream& out, Multimedia_framework value);
// One word that must be a storage text; another throws keldo::Bad_enum_storage_string.
std::istream& operator>>(std::istream& in, Multimedia_framework& value);
void validate(boost::any& value, const std::vector<std::string>& tokens, Multimedia_framework*, int);

// The group (line length 80, description length 40).
boost::program_options::options_description application_option_group();
// Adds the group to the process-wide options once.
bool register_application_options();

// The process-wide value; gstreamer when absent.
Multimedia_framework multimedia_framework();
// True only when `high_dpi_scaling` is present and on.
bool high_dpi_scaling_enabled();

} // namespace keldo::gui::app
