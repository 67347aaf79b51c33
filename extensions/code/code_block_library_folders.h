// The folders from which Code Block libraries may be loaded: those that
// "--code-block-shared-library-path" names. A library's code runs inside the
// service with its rights, so a Code Block loads nothing from anywhere else,
// and nothing at all without the option; and no folder that clients can
// write through data-content requests may be one of them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::xtn::code
{

class Code_block_library_folders
{
  public:
    // None: no library loads.
    Code_block_library_folders() = default;
    explicit Code_block_library_folders(std::vector<std::filesystem::path> folders);

    bool empty() const { return folders_.empty(); }
    const std::vector<std::filesystem::path>& folders() const { return folders_; }

    // The file to load for a library name: an absolute name as it is, a
    // relative one in the first folder that holds it (the first folder when
    // none does). Nothing when, with its links resolved, it lies outside
    // every folder.
    std::optional<std::filesystem::path> locate(const std::filesystem::path& library) const;

    // Whether the path, with its links resolved, lies in one of the folders.
    bool holds(const std::filesystem::path& path) const;

    // The first of the folders that is one of the roots, lies inside one or
    // holds one, with that root; nothing when none overlaps.
    std::optional<std::pair<std::filesystem::path, std::filesystem::path>>
    overlap(const std::vector<std::filesystem::path>& roots) const;

  private:
    std::vector<std::filesystem::path> folders_;
    std::vector<std::filesystem::path> resolved_;
};

// The option's name, for the texts that tell users to set it.
const std::string& code_block_library_path_option();

} // namespace keldo::xtn::code
