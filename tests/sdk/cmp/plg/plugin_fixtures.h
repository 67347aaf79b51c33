// Copies of the fixture plugin libraries in a test's own folder, and whether
// a library is loaded into the process.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace keldo::test
{

inline std::filesystem::path fixture_plugin(const std::string& name)
{
    return std::filesystem::path(KELDO_TEST_FIXTURE_PLUGIN_DIR) / ("keldo_cmp_plg_" + name + ".so");
}

// Copies the fixture plugin to the given path (its folders are created).
inline std::filesystem::path copy_fixture_plugin(const std::string& name, const std::filesystem::path& to)
{
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(fixture_plugin(name), to);
    return to;
}

// Whether the file is mapped into this process (also after it was removed).
inline bool is_loaded(const std::filesystem::path& library)
{
    std::ifstream maps("/proc/self/maps");
    const std::string wanted = std::filesystem::weakly_canonical(library).string();
    const std::string removed = " (deleted)";
    for (std::string line; std::getline(maps, line);)
    {
        if (line.size() >= removed.size() &&
            line.compare(line.size() - removed.size(), removed.size(), removed) == 0)
            line.resize(line.size() - removed.size());
        if (line.size() >= wanted.size() &&
            line.compare(line.size() - wanted.size(), wanted.size(), wanted) == 0)
            return true;
    }
    return false;
}

} // namespace keldo::test
