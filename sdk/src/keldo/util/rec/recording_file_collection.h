// The recording files under one root recording location, found by a scan
// and kept in playing order: ascending last time stamp, and by stem among
// files whose last time stamps are equal.
#pragma once

#include "keldo/util/rec/recording_file_info.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace keldo::util::rec
{

// Not locked: one thread at a time.
class Recording_file_collection
{
  public:
    using File = std::shared_ptr<const Recording_file_info>;
    // First and last time stamp, microseconds since the Unix epoch.
    using Time_span = std::pair<std::uint64_t, std::uint64_t>;

    // directory: the one recording directory below the root to read; none
    // reads every directory directly below the root. The file name may be
    // empty (the directory itself is then the stem).
    Recording_file_collection(const std::filesystem::path& root,
                              std::optional<std::filesystem::path> directory, std::filesystem::path filename);

    // Finds new files and reloads those whose index changed; returns how many
    // were added or updated. Never throws.
    unsigned scan();
    // 1 when the stem was added or updated.
    unsigned scan_file(const std::filesystem::path& stem);

    File first_file() const;
    // The file after the given one in playing order; none after the last.
    File next_file(const File& file) const;
    // More files than fit in 32 bits throw keldo::Bad_cast_to.
    std::uint32_t file_count() const;
    // Time-stamped index entries of all files.
    std::uint64_t message_count() const;
    // From the first time stamp of the first file to the last time stamp of the last.
    std::optional<Time_span> time_span() const;

    const std::filesystem::path& root() const { return root_; }

  private:
    using Order_key = std::pair<std::uint64_t, std::filesystem::path>;

    static Order_key order_key(const File& file) { return {file->last_stamp(), file->stem()}; }
    void add_file(const File& file);
    void replace_file(const File& known, const File& updated);
    void remove_file(const File& known);

    std::filesystem::path root_;
    std::optional<std::filesystem::path> directory_;
    std::filesystem::path filename_;
    bool scanned_ = false;
    std::int64_t root_modification_time_ = -1;
    std::map<std::filesystem::path, File> files_by_stem_;
    std::map<Order_key, File> files_in_order_;
};

} // namespace keldo::util::rec
