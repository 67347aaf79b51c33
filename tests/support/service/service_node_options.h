// The parsed program options of the message layer's service nodes, from a
// command line that a test writes, as a node reads them at creation.
#pragma once

#include "keldo/lyr/msg/system_v2/system_v2_options.h"

#include <boost/program_options/parsers.hpp>

#include <functional>
#include <string>
#include <vector>

namespace keldo::test
{

// The arguments follow a program name.
inline boost::program_options::variables_map parse_options(
    const boost::program_options::options_description& description, const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv{"test"};
    for (const auto& argument : arguments)
        argv.push_back(argument.c_str());
    boost::program_options::variables_map variables;
    boost::program_options::store(
        boost::program_options::parse_command_line(static_cast<int>(argv.size()), argv.data(), description),
        variables);
    return variables;
}

// add_more may add options of other groups to the description before parsing.
inline boost::program_options::variables_map parse_service_node_options(
    const std::vector<std::string>& arguments,
    const std::function<void(boost::program_options::options_description&)>& add_more = {})
{
    boost::program_options::options_description description;
    lyr::msg::system_v2::register_service_node_options(lyr::Option_registrar(description));
    if (add_more)
        add_more(description);
    return parse_options(description, arguments);
}

// The whole "System V2" group: the service nodes' options and the control
// endpoint's.
inline boost::program_options::variables_map
parse_system_v2_options(const std::vector<std::string>& arguments)
{
    return parse_options(lyr::msg::system_v2::system_v2_option_group(), arguments);
}

} // namespace keldo::test
