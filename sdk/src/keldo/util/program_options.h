// The program's option description, to which every module adds its options
// before main runs, and the variables map that holds the parsed first pass.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

namespace keldo::util
{

// Where a module's group stands in the help, after `log-to-stdout`; groups of
// one place keep the order in which they were added.
enum class Option_group_place
{
    system_v2 = 1,
    extension_framework = 2,
};

// Adds a module's group; called during static initialisation. The help
// order follows the places, not the order in which the modules' static
// initialisers happen to run.
void add_process_wide_options(Option_group_place place, boost::program_options::options_description group);

// Made on first use: `log-to-stdout`, then the groups added so far by place.
// A group added after that goes last.
boost::program_options::options_description& process_wide_option_description();

// The command line and configuration file as the first pass read them; read
// at run time by whoever needs an option. Never cleared.
boost::program_options::variables_map& process_wide_variables_map();

} // namespace keldo::util
