// Lays out extension folders with copies of the fixture extension's variants
// for a test; a test that includes this defines KELDO_TEST_FIXTURE_EXTENSIONS
// (the folder the variants are built into).
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace keldo::test
{

// "fixture", "fixture_plain", "fixture_v2", "fixture_no_create".
inline std::filesystem::path fixture_library(const std::string& variant)
{
    return std::filesystem::path(KELDO_TEST_FIXTURE_EXTENSIONS) / ("keldo_xtn_" + variant + ".so");
}

inline void write_text(const std::filesystem::path& file, const std::string& text)
{
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Copies the variant into the folder (as file_name when given); returns the copy.
inline std::filesystem::path add_library(const std::filesystem::path& folder, const std::string& variant,
                                         const std::string& file_name = {})
{
    std::filesystem::create_directories(folder);
    const auto target =
        folder / (file_name.empty() ? fixture_library(variant).filename().string() : file_name);
    std::filesystem::copy_file(fixture_library(variant), target);
    return target;
}

inline void write_settings(const std::filesystem::path& folder, const std::string& json)
{
    write_text(folder / "extension_settings.json", json);
}

// Whether the process has the library loaded now.
inline bool is_loaded(const std::filesystem::path& library)
{
    void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    ::dlclose(handle);
    return true;
}

} // namespace keldo::test
