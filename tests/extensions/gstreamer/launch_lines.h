// Launch lines whose runs the tests see: a live test source written to a
// file as it plays, and the file's size (0 while it does not exist).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace keldo::test
{

inline std::uintmax_t size_of(const std::filesystem::path& file)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

inline std::string writer_line(const std::filesystem::path& file)
{
    return "videotestsrc is-live=true ! video/x-raw,width=16,height=16,framerate=30/1 ! filesink "
           "buffer-mode=2 "
           "location=" +
           file.string();
}

} // namespace keldo::test
