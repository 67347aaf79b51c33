// The Vimba extension's command-line tools: "vimba-list" lists the cameras,
// "vimba-xml SERIAL PATH" saves a camera's settings to a file.
#pragma once

#include <boost/program_options.hpp>

#include <optional>

namespace keldo::xtn::vimba
{

void add_vimba_options(boost::program_options::options_description& options);
// The exit code when a tool ran ("vimba-list" wins over "vimba-xml"); none
// when neither is given.
std::optional<int> run_vimba_tool(const boost::program_options::variables_map& variables);

} // namespace keldo::xtn::vimba
