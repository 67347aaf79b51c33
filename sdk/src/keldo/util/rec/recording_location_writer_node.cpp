#include "keldo/util/rec/recording_location_writer_node.h"

#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/pb/container/index_entry.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/IndexEntry.pb.h"
#include "keldo/util/rec/recording_file_names.h"
#include "keldo/util/rec/recording_manager.h"

#include <boost/date_time/posix_time/posix_time_duration.hpp>

#include <algorithm>
#include <string>

namespace keldo::msg::container::v1
{
namespace fs = std::filesystem;
using util::rec::Recording_message;

namespace
{
void log_throttled(log::Severity severity, log::Log_throttle& throttle, const Message_text& text)
{
    log::Log_record_header header(severity);
    log::apply_log_throttle(header, throttle);
    log::log_message(header, text);
}
} // namespace

template <typename Hash>
Recording_location_writer_node<Hash>::Recording_location_writer_node(const std::string& filename_stem,
                                                                     std::uint64_t buffer_limit)
    : filename_stem_(filename_stem), buffer_limit_(buffer_limit),
      overflow_throttle_(boost::posix_time::seconds(10)),
      entry_(std::make_unique<pb::container::v1::IndexEntry>())
{
}

template <typename Hash> Recording_location_writer_node<Hash>::~Recording_location_writer_node()
{
    connection_.disconnect();
    const std::lock_guard<std::mutex> lock(mutex_);
    try
    {
        flush_buffer();
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Error, e);
    }
    files_.reset();
}

template <typename Hash>
void Recording_location_writer_node<Hash>::connect(util::rec::Recording_manager& manager,
                                                   const fs::path& root)
{
    const std::weak_ptr<Recording_location_writer_node> self = this->shared_from_this();
    connection_ = manager.attach_writer(root,
                                        [self](const std::shared_ptr<Recording_message>& message)
                                        {
                                            if (const auto node = self.lock())
                                                node->on_recording_message(message);
                                        });
}

template <typename Hash>
void Recording_location_writer_node<Hash>::write(const std::shared_ptr<Base_type_safe>& message)
{
    if (!message)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!recording_)
        return;
    if (buffering_)
        buffer(message);
    else if (files_)
        write_record(*message);
}

template <typename Hash>
void Recording_location_writer_node<Hash>::buffer(const std::shared_ptr<Base_type_safe>& message)
{
    const std::uint64_t size = message->read()->ByteSizeLong();
    if (buffered_bytes_ + size > buffer_limit_ && !buffer_.empty())
    {
        ++dropped_;
        log_throttled(log::Severity::Warning, overflow_throttle_, "Data buffer overflow.");
        return;
    }
    buffer_.push_back(message);
    buffered_bytes_ += size;
}

template <typename Hash> void Recording_location_writer_node<Hash>::flush_buffer()
{
    while (!buffer_.empty())
    {
        const std::shared_ptr<Base_type_safe> message = std::move(buffer_.front());
        buffer_.pop_front();
        if (files_)
            write_record(*message);
    }
    buffered_bytes_ = 0;
    if (dropped_ > 0)
    {
        KELDO_LOG(Warning, format("Data buffer overflow: %s messages were dropped while the recording "
                                  "directory changed.",
                                  std::to_string(dropped_)));
        dropped_ = 0;
    }
}

template <typename Hash>
void Recording_location_writer_node<Hash>::write_record(const Base_type_safe& message)
{
    // The message's read lock is held until both files have taken the
    // record, so the payload pieces that point into it stay valid.
    const auto base_type = message.read();
    File_pair& files = *files_;
    // The files are created with the first record; a second writer's names
    // carry the time of that record.
    if (!files.data.is_open())
        files.open(util::rec::name_stamp(*base_type));
    std::uint64_t offset = 0;
    std::size_t length = 0;
    // Fast path: the payload goes from the message to the file in one
    // gathering write, without a copy in this process (a hashed file hashes
    // the same pieces beside the writing, see Overlapped_sha256). The bytes
    // are the same as those of a serialized copy (Gathered_record guarantees
    // that), and the pieces are done with when write_record returns, while
    // the read lock is still held; a message that cannot be serialized is
    // stored as an empty record, as before.
    const bool serialized = gathered_.serialize(*base_type);
    if (serialized)
        length = gathered_.size();
    const std::uint64_t written = files.data.write_record(gathered_.pieces(), length, offset);
    if (written == 0)
    {
        log_throttled(log::Severity::Error, files.data_failure,
                      format("Could not write data to file '%s'.", files.data.path().string()));
        return;
    }
    // The entry is made and written only now that its record is in the
    // data file, into one byte buffer that serves every record.
    //
    // Fast path: a record that was serialized has just been sized under the
    // read lock that is still held, so the sizes protobuf cached in it are
    // current, and the entry's bytes are written straight from the record
    // (write_index_entry: the same bytes as the entry object serialized)
    // without copying its coordinates and items into an entry object first.
    // A record that could not be serialized goes the long way.
    std::size_t entry_size = 0;
    if (serialized)
        entry_size = pb::container::index_entry_byte_size(*base_type, offset, length);
    else
    {
        pb::container::fill_index_entry(*base_type, offset, length, *entry_);
        entry_size = entry_->ByteSizeLong();
    }
    if (!entry_bytes_ || entry_size > entry_capacity_)
    {
        // Never empty, so that there is always a buffer to point to.
        entry_capacity_ = std::max<std::size_t>(entry_size, 256);
        entry_bytes_.reset(new unsigned char[entry_capacity_]);
    }
    if (serialized)
        pb::container::write_index_entry(*base_type, offset, length, entry_bytes_.get());
    else
        entry_->SerializeWithCachedSizesToArray(entry_bytes_.get());
    std::uint64_t index_offset = 0;
    if (files.index.write_index_record(entry_bytes_.get(), entry_size, index_offset) == 0)
        log_throttled(log::Severity::Error, files.index_failure,
                      format("Could not write index entry to file '%s'.", files.index.path().string()));
    // Both files are written straight through to the operating system, so
    // a record is complete on disk before its index entry, and nothing is
    // left in a buffer of this process to flush.
}

template <typename Hash> void Recording_location_writer_node<Hash>::set_buffering(bool buffering)
{
    if (buffering_ && !buffering)
        flush_buffer();
    buffering_ = buffering;
}

template <typename Hash>
void Recording_location_writer_node<Hash>::on_recording_message(
    const std::shared_ptr<Recording_message>& message)
{
    if (!message)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    switch (message->type)
    {
    case Recording_message::Directory_created:
    {
        auto next = std::make_unique<File_pair>(util::rec::join_path(message->path, filename_stem_), names_);
        std::swap(files_, next);
        next.reset();
        break;
    }
    case Recording_message::Start:
        recording_ = true;
        break;
    case Recording_message::Directory_change_starts:
        set_buffering(true);
        break;
    case Recording_message::Directory_change_done:
        set_buffering(false);
        break;
    case Recording_message::Size_query:
        message->rule_info.sizes.push_back(files_ ? files_->data.byte_count() + files_->index.byte_count()
                                                  : 0);
        break;
    case Recording_message::Pause:
        recording_ = false;
        break;
    case Recording_message::Stop:
        // A directory change that failed ends in Stop: what was kept for the
        // new directory still belongs to the recording and goes to the old one.
        set_buffering(false);
        recording_ = false;
        files_.reset();
        break;
    default:
        break;
    }
}

template class Recording_location_writer_node<std::nullptr_t>;
template class Recording_location_writer_node<ext::openssl::crypto::Sha256>;

} // namespace keldo::msg::container::v1
