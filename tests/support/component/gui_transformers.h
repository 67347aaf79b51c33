// The GUI's transformer extensions that a view's chain passes (select data),
// loaded once into the process's extension manager before the first
// presentation layer is made: the layer's transformer manager reads them
// when it is built. Header only: its users define KELDO_TEST_EXTENSIONS_DIR
// (the built extensions' folder) and link the SDK.
#pragma once

#include "keldo/xtn/man/extension_manager.h"

#include "support/temporary_folder.h"

#include <boost/program_options.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test
{

inline void load_gui_transformers()
{
    static const bool loaded = []
    {
        namespace fs = std::filesystem;
        static Temporary_folder folder;
        const fs::path built = fs::path(KELDO_TEST_EXTENSIONS_DIR) / "tsf_select_data";
        const fs::path copy = folder.path() / "tsf_select_data";
        fs::create_directories(copy);
        fs::copy_file(built / "keldo_xtn_tsf_select_data.so", copy / "keldo_xtn_tsf_select_data.so");
        std::ofstream(copy / "extension_settings.json") << R"({"enabled": true})";
        namespace po = boost::program_options;
        po::options_description description;
        description.add(keldo::xtn::man::extension_framework_options());
        po::variables_map variables;
        const std::vector<std::string> arguments{"--extensions-path", folder.path().string()};
        po::store(po::command_line_parser(arguments).options(description).run(), variables);
        // The process's manager lives while someone holds it: held for the
        // whole program, never unloaded (a pool thread may still run the
        // extension's code while the program's statics go).
        auto* manager = new std::shared_ptr<keldo::xtn::man::Extension_manager>(
            keldo::xtn::man::Extension_manager::instance());
        (*manager)->load_extensions(variables);
        return true;
    }();
    (void)loaded;
}

} // namespace keldo::test
