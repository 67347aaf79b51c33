// The GUI's options of the presentation layer (group "Presentation"): the
// path of the presentation settings file and the system heartbeat switch.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <filesystem>

namespace keldo::lyr::prs
{

struct Presentation_options
{
    // Empty: no settings file is read or written.
    std::filesystem::path settings_path;
    // Makes the control part a sink of the clock's ticks.
    bool heartbeat = false;

    // The parsed values: the empty path and off where absent; a value of
    // another type throws boost::bad_any_cast.
    static Presentation_options from(const boost::program_options::variables_map& variables);
    // From the process-wide parsed options.
    static Presentation_options from_process_options();
};

// The per-user data folder followed by "presentation.json"; empty when the
// environment names no such folder.
std::filesystem::path default_presentation_settings_path();

// `presentation-settings` (default above) and `presentation-heartbeat`
// (on/off, default on); line length 80, descriptions from column 40.
boost::program_options::options_description presentation_option_group();
// Adds the group to the process-wide options once (the GUI does, at start).
bool register_presentation_options();

} // namespace keldo::lyr::prs
