// The summary of one recording file (stem.dat with stem.idx): the time stamp
// and record offset of every time-stamped index entry, taken from the index
// or from the small cache file (stem.cache) written beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

namespace keldo::pb::container::v1
{
class IndexEntry;
}

namespace keldo::util::rec
{

// What identifies one state of an index file: its size and its last-write
// time to the nanosecond. A collection rescans a file whose index changed
// identity; its cache holds the last-write time in whole seconds only.
struct Index_identity
{
    std::int64_t modification_time = -1; // nanoseconds since the Unix epoch
    std::uint64_t size = 0;

    friend bool operator==(const Index_identity& a, const Index_identity& b)
    {
        return a.modification_time == b.modification_time && a.size == b.size;
    }
    friend bool operator!=(const Index_identity& a, const Index_identity& b) { return !(a == b); }
};

// The identity of the file; one that cannot be read throws std::filesystem::filesystem_error.
Index_identity file_identity(const std::filesystem::path& file);

// Immutable once built; shared by a collection and the reader that plays it.
class Recording_file_info
{
  public:
    // Time stamp (microseconds since the Unix epoch, UTC) to record offset;
    // equal time stamps keep the order of the index.
    using Entries = std::multimap<std::uint64_t, std::uint64_t>;

    Recording_file_info(std::filesystem::path stem, Index_identity index_identity);

    // The summary of the stem: from its cache when that is fresh (the index
    // was last written in an earlier second than the cache, and in the second
    // the cache holds), else from the index (writing a new cache). None when
    // the data or the index file is missing or the index has no time stamp.
    static std::shared_ptr<const Recording_file_info> load(const std::filesystem::path& stem);
    // Every entry of stem.idx that can be read; a cut-off last entry ends the reading.
    static std::shared_ptr<Recording_file_info> build_from_index(const std::filesystem::path& stem,
                                                                 const Index_identity& identity);
    // Reads stem.cache (16 + 16 N bytes); a file that cannot be read or that
    // is shorter than its entry count throws. Its index identity holds the
    // stored index time in whole seconds and no size.
    static std::shared_ptr<Recording_file_info> read_cache(const std::filesystem::path& stem);
    // Writes stem.cache; throws on failure.
    static void write_cache(const Recording_file_info& info);

    // Adds (time stamp, offset) when the entry has a time stamp.
    void add_index_entry(const pb::container::v1::IndexEntry& entry);

    const std::filesystem::path& stem() const { return stem_; }
    const Index_identity& index_identity() const { return index_identity_; }
    const Entries& entries() const { return entries_; }
    // Both need at least one entry (else std::out_of_range).
    std::uint64_t first_stamp() const;
    std::uint64_t last_stamp() const;

  private:
    std::filesystem::path stem_;
    Index_identity index_identity_;
    Entries entries_;
};

} // namespace keldo::util::rec
