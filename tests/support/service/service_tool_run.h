// keldo_system_service run once as a command-line tool with the extensions
// of a folder: what it wrote to its standard output and standard error, and
// its exit code.
#pragma once

#include "support/service/service_process.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace keldo::test
{

struct Tool_run
{
    std::string output;
    int code;
    std::string errors;
};

inline Tool_run run_service_tool(const std::filesystem::path& extensions, const std::filesystem::path& folder,
                                 const std::vector<std::string>& arguments)
{
    std::vector<std::string> all{"--extensions-path", extensions.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    Service_process process(built_program("keldo_system_service"), all, folder, {}, true);
    const int code = process.wait_for_exit(std::chrono::seconds(30));
    return {process.output(), code, process.errors()};
}

} // namespace keldo::test
