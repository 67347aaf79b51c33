// The query extension: the command-line tool query-all, which stores a
// running service's pipeline, component catalogue and events in a folder.
#pragma once

#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/extension.h"

#include <string>

namespace keldo::xtn::query
{

class Query_extension final : public Extension, public cap::po::Extension_with_program_options
{
  public:
    Query_extension();

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    void set_settings(const boost::property_tree::ptree& settings) override;

    boost::program_options::options_description options_description() override;
    // With query-all: one run, then exit code 0.
    std::optional<int> process(const boost::program_options::variables_map& variables) override;
};

} // namespace keldo::xtn::query
