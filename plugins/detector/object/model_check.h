// The checks of a model before the Object detector loads it into the
// service: the files are regular and readable, and the probe program beside
// the plugin loads them and runs one forward pass in a child process (Darknet
// ends its process on bad input; the service's must go on).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace keldo::cmp::plg::detector::object
{

// The model files chosen from a directory's regular files (not recursing),
// in the directory's order, a later match replacing an earlier one; suffixes
// compared byte for byte on the full path, which must be longer than them.
struct Model_files
{
    std::string cfg, weights, names;
};
Model_files find_model_files(const std::string& directory);

// The file's problem, or none when it is a regular file that can be read.
std::optional<std::string> unreadable_file(const std::filesystem::path& file);

// The problem of a weights file that holds fewer values (after Darknet's
// header) than the network reads, or none.
std::optional<std::string> short_weights_file(const std::filesystem::path& file, std::uint64_t needed);

// The probe program's file: beside the library that holds this code.
std::filesystem::path probe_program();

// None when the probe answered success, else its reason (the last line it
// printed, and how it ended). The child is started with posix_spawn, its
// output read through a pipe, and ended when it runs past the time limit.
std::optional<std::string> probe_model(const std::filesystem::path& program, const std::string& cfg,
                                       const std::string& weights,
                                       std::chrono::seconds limit = std::chrono::seconds(120));

} // namespace keldo::cmp::plg::detector::object
