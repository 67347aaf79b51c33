// The engine of a file writer component: it takes the component's input
// messages, follows the recording manager's commands (new directory, start,
// buffering during a directory change, size reports, pause, stop) and writes
// each message as a data record and an index entry.
#pragma once

#include "keldo/ext/openssl/crypto/sha256.h"
#include "keldo/log/log_throttle.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/util/rec/gathered_record.h"
#include "keldo/util/rec/recording_file.h"
#include "keldo/util/rec/recording_file_claim.h"
#include "keldo/util/rec/recording_message.h"

#include <boost/signals2/connection.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::pb::container::v1
{
class BaseType;
class IndexEntry;
} // namespace keldo::pb::container::v1

namespace keldo::util::rec
{
class Recording_manager;
}

namespace keldo::msg::container::v1
{

using Base_type_safe = keldo::Reader_writer_safe<keldo::pb::container::v1::BaseType>;

// Owned through a shared pointer; the manager reaches it through a weak one.
template <typename Hash>
class Recording_location_writer_node
    : public std::enable_shared_from_this<Recording_location_writer_node<Hash>>
{
  public:
    // Messages kept during a directory change are bounded by their serialized
    // size; past it they are dropped and counted.
    static constexpr std::uint64_t default_buffer_limit = 256ull * 1024 * 1024;

    explicit Recording_location_writer_node(const std::string& filename_stem,
                                            std::uint64_t buffer_limit = default_buffer_limit);
    // Ends the registration, writes what is still buffered and closes the files.
    ~Recording_location_writer_node();
    Recording_location_writer_node(const Recording_location_writer_node&) = delete;
    Recording_location_writer_node& operator=(const Recording_location_writer_node&) = delete;

    // Joins the writers of the root in the manager; a node that is not owned
    // by a shared pointer throws std::bad_weak_ptr.
    void connect(util::rec::Recording_manager& manager, const std::filesystem::path& root);

    // Writes, buffers or drops the message, as the recording state says.
    void write(const std::shared_ptr<Base_type_safe>& message);

    // The manager's command; runs on the manager's thread under its lock.
    void on_recording_message(const std::shared_ptr<util::rec::Recording_message>& message);

    void set_buffering(bool buffering);

    const std::filesystem::path& filename_stem() const { return filename_stem_; }

  private:
    using File_pair = Recording_file_pair<Hash>;

    // With the node lock held.
    void write_record(const Base_type_safe& message);
    void flush_buffer();
    void buffer(const std::shared_ptr<Base_type_safe>& message);

    const std::filesystem::path filename_stem_;
    const std::uint64_t buffer_limit_;

    std::mutex mutex_;
    bool recording_ = false;
    bool buffering_ = false;
    std::unique_ptr<File_pair> files_;
    // Where the writer stands among the names it may take, from one
    // directory to the next: a writer that had to take names of its own
    // keeps them.
    util::rec::Name_choice names_;
    std::deque<std::shared_ptr<Base_type_safe>> buffer_;
    std::uint64_t buffered_bytes_ = 0;
    std::uint64_t dropped_ = 0;
    log::Log_throttle overflow_throttle_;
    // The record being written, its pieces pointing into the message (see
    // Gathered_record); reused, so that large messages cost no allocation each.
    Gathered_record gathered_;
    // The entry's bytes, reused for every record, and the entry object
    // that a record which could not be serialized still gets its entry from.
    std::unique_ptr<pb::container::v1::IndexEntry> entry_;
    std::unique_ptr<unsigned char[]> entry_bytes_;
    std::size_t entry_capacity_ = 0;
    boost::signals2::scoped_connection connection_;
};

extern template class Recording_location_writer_node<std::nullptr_t>;
extern template class Recording_location_writer_node<ext::openssl::crypto::Sha256>;

} // namespace keldo::msg::container::v1
