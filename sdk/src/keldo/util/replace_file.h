// Replaces a file's content so that a reader sees either the old content or
// the whole new one, also after a crash: the bytes go to a fresh temporary
// file beside the target, reach the disk, and are renamed over it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace keldo::util
{

struct Replace_file_failure
{
    enum class Step
    {
        Create,  // the temporary file could not be made
        Write,   // its bytes did not reach the disk
        Replace, // the rename over the target failed
    };
    Step step;
    int error; // errno of the failing call
};

enum class Replaced_mode
{
    Owner_only,    // the new file is readable by its owner only
    Keep_existing, // a replaced regular file keeps its permissions
    // As Keep_existing; a new file gets the mode an ordinary create gives
    // (0666 less the process's umask).
    Keep_existing_or_umask,
};

// The folder must exist. Nothing is left behind on failure.
std::optional<Replace_file_failure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                                 Replaced_mode mode = Replaced_mode::Owner_only);

// Removes the temporary files that a replacement of the target left behind
// when the process was killed in the middle of it (regular files in the
// target's folder named as replace_file names them). The number removed.
std::size_t remove_replacement_leftovers(const std::filesystem::path& target);

} // namespace keldo::util
