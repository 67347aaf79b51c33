/*
 * Decides which file a library name stands for and refuses one outside the configured folders. The
 * constructor resolves the folders once, and holds() tests against that result. locate() passes
 * its candidate through holds(), while overlap() resolves the folders again at each call.
 */
#include "code_block_library_folders.h"

#include "keldo/util/path_containment.h"

#include <system_error>

namespace keldo::xtn::code
{

namespace fs = std::filesystem;

// folders_ is declared first in the class, so it is filled before resolved_ is computed from it.
Code_block_library_folders::Code_block_library_folders(std::vector<fs::path> folders)
    : folders_(std::move(folders)), resolved_(util::resolve_roots(folders_))
{
}

std::optional<fs::path> Code_block_library_folders::locate(const fs::path& library) const
{
    if (library.empty() || folders_.empty())
        return std::nullopt;
    fs::path file = library;
    if (library.is_relative())
    {
        // Used when no folder has the file: with folders a and b and x.so in neither, the
        // candidate is a/x.so.
        file = folders_.front() / library;
        for (const auto& folder : folders_)
        {
            // With an error_code, a folder that cannot be examined counts as not having the file
            // instead of throwing.
            std::error_code error;
            if (fs::exists(folder / library, error))
            {
                file = folder / library;
                break;
            }
        }
    }
    if (!holds(file))
        return std::nullopt;
    return file;
}

bool Code_block_library_folders::holds(const fs::path& path) const
{
    return util::path_inside(path, resolved_);
}

std::optional<std::pair<fs::path, fs::path>>
Code_block_library_folders::overlap(const std::vector<fs::path>& roots) const
{
    for (const auto& folder : folders_)
    {
        const auto resolved = util::resolve_path(folder);
        if (!resolved)
            continue;
        for (const auto& root : roots)
        {
            const auto resolved_root = util::resolve_path(root);
            if (resolved_root &&
                (util::is_within(*resolved, *resolved_root) || util::is_within(*resolved_root, *resolved)))
                return std::make_pair(folder, root);
        }
    }
    return std::nullopt;
}

const std::string& code_block_library_path_option()
{
    static const std::string name = "code-block-shared-library-path";
    return name;
}

} // namespace keldo::xtn::code
