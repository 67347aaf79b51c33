// The projection extension: the command-line tool prj-setup, which converts
// and merges projection set-ups and project scripts into one set-up file
// (setup_conversion.h).
#pragma once

#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/extension.h"

#include <string>

namespace keldo::xtn::prj
{

class Projection_extension final : public Extension, public cap::po::Extension_with_program_options
{
  public:
    Projection_extension();

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    void set_settings(const boost::property_tree::ptree& settings) override;

    boost::program_options::options_description options_description() override;
    // Nothing without prj-setup; else the run's exit code (0, or -1 after an error).
    std::optional<int> process(const boost::program_options::variables_map& variables) override;
};

} // namespace keldo::xtn::prj
