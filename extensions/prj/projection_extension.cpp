#include "projection_extension.h"

#include "setup_conversion.h"

#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

#include <boost/program_options/value_semantic.hpp>

#include <iostream>
#include <vector>

namespace keldo::xtn::prj
{

namespace po = boost::program_options;

Projection_extension::Projection_extension()
{
    add_capability(cap::names::program_options());
}

void Projection_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Projection_extension::name() const
{
    return "keldo::xtn::prj::Projection_extension";
}

void Projection_extension::set_settings(const boost::property_tree::ptree&) {}

po::options_description Projection_extension::options_description()
{
    po::options_description group("Projection extension", 80, 40);
    group.add_options()("prj-setup",
                        po::value<std::vector<std::string>>()->multitoken()->zero_tokens()->composing(),
                        "Convert to keldo setup (.json) [Keldo Projection File | Hugin pto File]");
    group.add_options()("prj-tokbs", po::bool_switch(), "Convert to binary (.kbs)");
    group.add_options()("prj-strip", po::bool_switch(), "Strip the uids of the components");
    group.add_options()("prj-embed", po::bool_switch(), "Embed the images");
    return group;
}

std::optional<int> Projection_extension::process(const po::variables_map& variables)
{
    if (!variables.count("prj-setup"))
        return std::nullopt;
    const auto on = [&](const char* name) { return variables.count(name) && variables[name].as<bool>(); };
    Conversion_switches switches;
    switches.to_kbs = on("prj-tokbs");
    switches.strip = on("prj-strip");
    switches.embed = on("prj-embed");
    return convert_setups(variables["prj-setup"].as<std::vector<std::string>>(), switches, std::cin,
                          std::cout, std::cerr);
}

} // namespace keldo::xtn::prj

KELDO_EXTENSION(keldo::xtn::prj::Projection_extension)
