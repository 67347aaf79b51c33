// One file of a recording writer: a data file of length-prefixed records (its
// running SHA-256 kept, hashed beside the writing, when the hash type is Sha256) or an index file of
// varint-prefixed entries. Created on its first write, exclusively (under a
// name of its own when another writer holds the one asked for, see
// recording_file_claim.h), never reopened once closed.
#pragma once

#include "keldo/ext/openssl/crypto/sha256.h"
#include "keldo/log/log_throttle.h"
#include "keldo/util/rec/overlapped_sha256.h"
#include "keldo/util/rec/recording_file_claim.h"
#include "keldo/util/regular_file.h"

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

namespace keldo::msg::container::v1
{

template <typename Hash> struct Recording_file_pair;

// Hash is keldo::ext::openssl::crypto::Sha256 or std::nullptr_t (no hash).
template <typename Hash> class Recording_file
{
  public:
    static constexpr bool hashed = std::is_same_v<Hash, ext::openssl::crypto::Sha256>;

    // A file on its own; the files of a Recording_file_pair are created by
    // their pair.
    explicit Recording_file(std::filesystem::path path);
    // Closes the file (and writes the digest file of a hashed data file).
    ~Recording_file();
    Recording_file(const Recording_file&) = delete;
    Recording_file& operator=(const Recording_file&) = delete;

    // Creates the file on the first call, exclusively: under its name, or
    // under a name of its own when that one exists; a failed creation is
    // tried again at most once per second ("Error opening file '%s'."). A
    // file of a pair opens only with its pair.
    bool open();

    // Writes a 4-byte little-endian length and the payload in one system
    // call; offset receives the position of the length field. Returns the
    // bytes written (length + 4), or 0 when the file cannot be opened or the
    // write fails ("Error writing to file '%s'."); the part of a failed
    // record that reached the file is cut off again, so the file still ends
    // on a whole record. A payload of 2^32 bytes or more throws
    // keldo::Bad_cast_to before anything is written. The record is in the
    // file, and in a hashed file's digest, when this returns: the payload
    // is not used after it (see Overlapped_sha256).
    std::uint64_t write_record(const void* payload, std::size_t length, std::uint64_t& offset);
    // The same for a payload in pieces (a Gathered_record), written with the
    // length in one gathering system call (in several when there are more
    // pieces than one call takes; a failure still cuts the whole record off).
    std::uint64_t write_record(const std::vector<iovec>& pieces, std::size_t length, std::uint64_t& offset);
    // The same with a varint32 length, for index entries.
    std::uint64_t write_index_record(const void* entry, std::size_t length, std::uint64_t& offset);

    // Closes the file; a hashed data file that was created then gets its
    // digest file, holding the digest of exactly the bytes that reached it.
    void close();

    bool is_open() const { return descriptor_ >= 0; }
    // Bytes that reached the file so far; 0 while it is not open.
    std::uint64_t byte_count() const { return byte_count_; }
    // The name asked for until the file is created, then the name it has.
    const std::filesystem::path& path() const { return path_; }

  private:
    using Written = Overlapped_sha256::Written;
    template <typename> friend struct Recording_file_pair;

    struct Of_pair
    {
    };
    Recording_file(std::filesystem::path path, Of_pair);
    // Whether a creation may be tried now (at most one a second), noting
    // the attempt.
    bool may_try_creating();
    // The file created under the path.
    void take(util::Regular_file file, std::filesystem::path path);

    // body: the pieces of the record after its prefix.
    std::uint64_t write_prefixed(const unsigned char* prefix, std::size_t prefix_length, const iovec* body,
                                 std::size_t body_count, std::uint64_t& offset);
    void write_hash_file();
    // After a write of the record in parts_ that failed when `written` bytes
    // of it had reached the file.
    void drop_torn_record(std::uint64_t offset, std::size_t written, int error);

    std::filesystem::path path_;
    // Whole seconds since the epoch of the last attempt to create the file.
    std::int64_t last_open_attempt_ = -1;
    bool attempted_ = false;
    bool of_pair_ = false;
    // Where a file on its own stands among the names it may take.
    util::rec::Name_choice names_;
    bool created_ = false;
    bool closed_ = false;
    int descriptor_ = -1;
    std::uint64_t byte_count_ = 0;
    // The prefix and the pieces of the record being written; kept for reuse.
    std::vector<iovec> parts_;
    unsigned char small_record_[256];
    std::conditional_t<hashed, Overlapped_sha256, std::nullptr_t> hash_{};
};

// The data and index files of one writer in one recording directory.
template <typename Hash> struct Recording_file_pair
{
    // stem: the recording directory joined with the writer's file name
    // stem; names: where the writer stands among the names it may take
    // (kept by the writer from one directory to the next).
    Recording_file_pair(const std::filesystem::path& stem, util::rec::Name_choice& names);
    // Closes the index file first, then the data file with its digest file.
    ~Recording_file_pair();
    // Creates both files, with one stem, on the first call: the stem asked
    // for or, when a file of it exists (another writer's), one of its own
    // (create_recording_files; `stamp` is what its names carry when the
    // writer has none yet). Whether the files are open; a failed creation is
    // tried again as Recording_file::open does, a closed data file never.
    bool open(const std::string& stamp);
    void close();

    Recording_file<Hash> data;
    Recording_file<std::nullptr_t> index;
    log::Log_throttle data_failure;
    log::Log_throttle index_failure;

  private:
    std::filesystem::path stem_;
    util::rec::Name_choice& names_;
};

extern template class Recording_file<std::nullptr_t>;
extern template class Recording_file<ext::openssl::crypto::Sha256>;
extern template struct Recording_file_pair<std::nullptr_t>;
extern template struct Recording_file_pair<ext::openssl::crypto::Sha256>;

} // namespace keldo::msg::container::v1
