// The program's own sources, for the tests that read the source tree to
// find a bypass of a rule (a parse, a file opened, a number cast).
#pragma once

#include "support/file_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{

// The root of the source tree, from the __FILE__ of the calling test. A
// relative name is the compiler's, from the build folder: the folder above
// the one of the test programs.
inline std::filesystem::path source_root(std::filesystem::path file)
{
    namespace fs = std::filesystem;
    if (file.is_relative())
        file = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / file;
    for (fs::path folder = fs::weakly_canonical(file).parent_path(); folder != folder.root_path();
         folder = folder.parent_path())
        if (fs::is_directory(folder / "sdk" / "src") && fs::is_directory(folder / "tests"))
            return folder;
    ADD_FAILURE() << "no source tree above " << file;
    return {};
}

// Calls `each` with every C and C++ source (.c, .cpp, .h, .hpp) below the given
// folders of the root, and its name relative to the root ("sdk/src/...").
inline void for_each_source(const std::filesystem::path& root, std::initializer_list<const char*> folders,
                            const std::function<void(const std::filesystem::path&, const std::string&)>& each)
{
    namespace fs = std::filesystem;
    if (root.empty())
        return;
    for (const char* folder : folders)
        for (const auto& entry : fs::recursive_directory_iterator(root / folder))
        {
            const auto extension = entry.path().extension();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h" || extension == ".hpp" || extension == ".c"))
                each(entry.path(), entry.path().lexically_relative(root).generic_string());
        }
}

// The lines of the sources below the folders whose code (the line before a
// "//") matches the pattern, each as "<relative name>: <line>", unless
// allowed(relative name, code) says the line may be there.
inline std::vector<std::string>
source_lines_matching(const std::filesystem::path& root, std::initializer_list<const char*> folders,
                      const std::regex& pattern,
                      const std::function<bool(const std::string&, const std::string&)>& allowed)
{
    std::vector<std::string> found;
    for_each_source(root, folders,
                    [&](const std::filesystem::path& file, const std::string& relative)
                    {
                        std::istringstream lines(file_text(file));
                        std::string line;
                        while (std::getline(lines, line))
                        {
                            const std::string code = line.substr(0, line.find("//"));
                            if (std::regex_search(code, pattern) && !allowed(relative, code))
                                found.push_back(relative + ": " + line);
                        }
                    });
    return found;
}

} // namespace keldo::test
