// Capability "program_options": the extension adds a group of options and
// may end the program when it sees the parsed values.
#pragma once

#include <boost/config.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <optional>

namespace keldo::xtn::cap::po
{

class BOOST_SYMBOL_VISIBLE Extension_with_program_options
{
  public:
    virtual ~Extension_with_program_options();

    // The extension's own group, titled after it (line length 80, description column 40).
    virtual boost::program_options::options_description options_description() = 0;
    // An exit code ends the program with it.
    virtual std::optional<int> process(const boost::program_options::variables_map& variables) = 0;
};

} // namespace keldo::xtn::cap::po
