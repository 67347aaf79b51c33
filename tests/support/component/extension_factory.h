// An extension of the build loaded as the host loads it, from its folder,
// once per test program and never unloaded (its code may still be on a pool
// thread's stack while the program's statics go); and the component factory
// it offers.
#pragma once

#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"
#include "keldo/xtn/man/capability_managers.h"
#include "keldo/xtn/man/extension_manager.h"

#include <boost/program_options.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace keldo::test
{

// Loads the extensions below the folder, as the option `extensions-path`
// names it, into the manager.
inline void load_extensions_from(keldo::xtn::man::Extension_manager& manager,
                                 const std::filesystem::path& folder)
{
    namespace po = boost::program_options;
    po::options_description description;
    description.add(keldo::xtn::man::extension_framework_options());
    po::variables_map variables;
    const std::vector<std::string> arguments{"--extensions-path", folder.string()};
    po::store(po::command_line_parser(arguments).options(description).run(), variables);
    manager.load_extensions(variables);
}

// The one extension of the folder (the folder of keldo_xtn_<name>.so).
inline keldo::xtn::Extension& loaded_extension(const std::filesystem::path& folder)
{
    static auto* managers = new std::map<std::string, std::unique_ptr<keldo::xtn::man::Extension_manager>>();
    auto& manager = (*managers)[folder.string()];
    if (!manager)
    {
        manager = std::make_unique<keldo::xtn::man::Extension_manager>();
        load_extensions_from(*manager, folder);
        keldo::xtn::man::Setter_bundle(manager->extensions()).install();
    }
    if (manager->extensions().size() != 1)
        throw std::runtime_error("no single extension in " + folder.string());
    return *manager->extensions().at(0);
}

inline keldo::xtn::cap::cmp::Extension_component_factory&
extension_component_factory(const std::filesystem::path& folder)
{
    auto* owner =
        dynamic_cast<keldo::xtn::cap::cmp::Extension_with_component_factory*>(&loaded_extension(folder));
    if (!owner)
        throw std::runtime_error("no component factory in " + folder.string());
    return *owner->component_factory();
}

} // namespace keldo::test
