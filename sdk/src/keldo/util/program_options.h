// The program's option description, to which every module adds its options
// before main runs, and the variables map that holds the parsed first pass.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

namespace keldo::util
{

// Created on first use, holding `log-to-stdout` first; modules add their
// groups during static initialisation, and that order is the help's order.
boost::program_options::options_description& process_wide_option_description();

// The command line and configuration file as the first pass read them; read
// at run time by whoever needs an option. Never cleared.
boost::program_options::variables_map& process_wide_variables_map();

} // namespace keldo::util
