/*
 * Scans a single folder without descending, passing each subdirectory's name through the mismatch
 * count and then its identity through a set local to the call.
 */
#include "keldo/util/directory_search.h"

#include "keldo/util/folder_identity.h"

#include <cctype>
#include <filesystem>
#include <limits>
#include <system_error>

namespace keldo::util
{
namespace fs = std::filesystem;

int count_pattern_mismatches(const std::string& pattern, const std::string& name,
                             const std::set<std::size_t>& wildcard_positions)
{
    // Equal lengths let the loop below index name with the pattern's positions.
    if (name.size() != pattern.size())
        return -1;
    // tolower is undefined for a negative char, hence the cast.
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    int mismatches = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (!wildcard_positions.count(i) && lower(pattern[i]) != lower(name[i]) &&
            mismatches < std::numeric_limits<int>::max())
            ++mismatches;
    return mismatches;
}

std::vector<std::string> find_matching_subdirectories(const std::string& directory, const std::string& pattern,
                                                      const std::set<std::size_t>& wildcard_positions)
{
    std::vector<std::string> found;
    const fs::path folder(directory);
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return found;
    std::set<Folder_identity> visited;
    fs::directory_iterator it(folder, ec);
    // A failed increment sets ec, which ends the loop and keeps what was found so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    {
        const fs::directory_entry& entry = *it;
        std::error_code entry_ec;
        if (!entry.is_directory(entry_ec))
            continue;
        // Rejects -1 as well as positive counts: with pattern "cam00" and wildcards {3, 4},
        // "CAM17" gives 0 and passes, "cam1" gives -1.
        if (count_pattern_mismatches(pattern, entry.path().filename().string(), wildcard_positions) != 0)
            continue;
        try
        {
            // Recorded only after the name matched, so a link with another name cannot hide the
            // same folder under a matching one.
            if (!visited.insert(folder_identity(entry.path())).second)
                continue;
        }
        catch (const fs::filesystem_error&)
        {
            continue; // vanished or unreadable since it was listed
        }
        found.push_back(entry.path().string());
    }
    return found;
}

} // namespace keldo::util
