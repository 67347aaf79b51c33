#include "keldo/util/rec/recording_file.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/util/rec/recording_file_names.h"
#include "keldo/util/regular_file.h"

#include <boost/date_time/posix_time/posix_time_duration.hpp>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <stdexcept>

namespace keldo::msg::container::v1
{
namespace fs = std::filesystem;

namespace
{
constexpr std::size_t varint32_max_length = 5;

std::size_t encode_varint32(std::uint32_t value, unsigned char* out)
{
    std::size_t length = 0;
    while (value >= 0x80)
    {
        out[length++] = static_cast<unsigned char>(value | 0x80);
        value >>= 7;
    }
    out[length++] = static_cast<unsigned char>(value);
    return length;
}

std::uint32_t checked_length(std::size_t length)
{
    if (length > std::numeric_limits<std::uint32_t>::max())
        throw Bad_cast_to();
    return static_cast<std::uint32_t>(length);
}

// Writes the pieces, `length` bytes in all, at the offset: in one system
// call when the kernel takes them at once, which it does unless a full disk
// or a file size limit stops it, a signal interrupts it or there are more
// pieces than one call takes. Only reads the pieces, so that another thread
// may hash them meanwhile. At an offset rather than at the file's position,
// which spares the kernel the position's lock and update on every record.
Overlapped_sha256::Written write_at(int descriptor, const iovec* pieces, std::size_t count,
                                    std::size_t length, std::uint64_t offset)
{
    Overlapped_sha256::Written written;
    // The pieces not yet written, copied only once a call has stopped
    // inside one.
    std::vector<iovec> rest;
    while (written.bytes < length)
    {
        const off_t at = static_cast<off_t>(offset + written.bytes);
        const ssize_t n = count == 1 ? ::pwrite(descriptor, pieces->iov_base, pieces->iov_len, at)
                                     : ::pwritev(descriptor, pieces,
                                                 static_cast<int>(std::min<std::size_t>(count, IOV_MAX)), at);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            written.error = errno;
            return written;
        }
        written.bytes += static_cast<std::size_t>(n);
        if (written.bytes == length)
            break;
        std::size_t left = static_cast<std::size_t>(n);
        while (left >= pieces->iov_len && count > 1)
        {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (left > 0)
        {
            if (rest.empty())
            {
                rest.assign(pieces, pieces + count);
                pieces = rest.data();
            }
            iovec& first = rest[static_cast<std::size_t>(pieces - rest.data())];
            first.iov_base = static_cast<char*>(first.iov_base) + left;
            first.iov_len -= left;
        }
    }
    return written;
}
} // namespace

template <typename Hash> Recording_file<Hash>::Recording_file(fs::path path) : path_(std::move(path)) {}

template <typename Hash>
Recording_file<Hash>::Recording_file(fs::path path, Of_pair) : path_(std::move(path)), of_pair_(true)
{
}

template <typename Hash> Recording_file<Hash>::~Recording_file()
{
    try
    {
        close();
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Error, e);
    }
}

template <typename Hash> bool Recording_file<Hash>::may_try_creating()
{
    if (created_ || closed_)
        return false;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    if (attempted_ && now - last_open_attempt_ < 1)
        return false;
    attempted_ = true;
    last_open_attempt_ = now;
    return true;
}

template <typename Hash> void Recording_file<Hash>::take(util::Regular_file file, fs::path path)
{
    descriptor_ = file.release();
    path_ = std::move(path);
    created_ = true;
    byte_count_ = 0;
    if constexpr (hashed)
        hash_.reset();
}

namespace
{
// A path made absolute against the current folder, as it is when opened.
fs::path absolute_path(const fs::path& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute;
}

// The path taken, given as the path asked for was: relative when it was.
fs::path as_asked(const fs::path& asked, const fs::path& absolute_asked, const fs::path& taken)
{
    return asked == absolute_asked ? taken : asked.parent_path() / taken.filename();
}
} // namespace

template <typename Hash> bool Recording_file<Hash>::open()
{
    if (is_open())
        return true;
    if (of_pair_ || !may_try_creating())
        return false;
    // Only a regular file that this writer creates: whatever is at its name
    // (another writer's file, a FIFO, a device) is left alone.
    const fs::path absolute = absolute_path(path_);
    auto created = util::rec::create_recording_file(absolute, util::rec::name_stamp_now(), names_);
    if (auto* file = std::get_if<util::rec::Created_file>(&created))
    {
        take(std::move(file->file), as_asked(path_, absolute, file->path));
        return true;
    }
    KELDO_LOG(Error, format("Error opening file '%s'.", path_.string()));
    return false;
}

template <typename Hash>
std::uint64_t Recording_file<Hash>::write_prefixed(const unsigned char* prefix, std::size_t prefix_length,
                                                   const iovec* body, std::size_t body_count,
                                                   std::uint64_t& offset)
{
    if (!is_open() && !open())
        return 0;
    offset = byte_count_;

    std::size_t total = prefix_length;
    for (std::size_t i = 0; i < body_count; ++i)
        total += body[i].iov_len;
    parts_.clear();
    // A small record (an index entry, above all) is put together in one
    // buffer and written with a plain write, which costs the kernel less
    // than gathering a few bytes from two places; the bytes that reach the
    // file are the same.
    if (total <= sizeof small_record_)
    {
        std::memcpy(small_record_, prefix, prefix_length);
        unsigned char* at = small_record_ + prefix_length;
        for (std::size_t i = 0; i < body_count; ++i)
            if (body[i].iov_len > 0)
            {
                std::memcpy(at, body[i].iov_base, body[i].iov_len);
                at += body[i].iov_len;
            }
        parts_.push_back({small_record_, total});
    }
    else
    {
        parts_.push_back({const_cast<unsigned char*>(prefix), prefix_length});
        for (std::size_t i = 0; i < body_count; ++i)
            if (body[i].iov_len > 0)
                parts_.push_back(body[i]);
    }
    const auto write = [this, total, offset]
    { return write_at(descriptor_, parts_.data(), parts_.size(), total, offset); };
    Written written;
    if constexpr (hashed)
        written = hash_.write(parts_.data(), parts_.size(), total, write);
    else
        written = write();
    if (written.bytes != total)
    {
        KELDO_LOG(Error, format("Error writing to file '%s'.", path_.string()));
        drop_torn_record(offset, written.bytes, written.error);
        return 0;
    }
    byte_count_ += total;
    return total;
}

template <typename Hash>
void Recording_file<Hash>::drop_torn_record(std::uint64_t offset, std::size_t written, int error)
{
    if (written == 0)
        return;
    // A part of the record reached the file (a full disk or a file size
    // limit cuts a write short): records written after it would sit behind
    // a length that does not describe them, so the file is cut back to the
    // record's start. Records are written at their offset, so the file's
    // own position does not matter.
    if (::ftruncate(descriptor_, static_cast<off_t>(offset)) == 0)
        return;
    // It could not be: the torn record stays as the file's last, and the
    // file takes nothing more, so that readers find it at the end.
    KELDO_LOG(Error,
              format("Could not remove the incomplete record at the end of file '%s' (%s): the file is "
                     "closed.",
                     path_.string(), std::strerror(error)));
    byte_count_ += written;
    if constexpr (hashed)
        hash_.add(parts_.data(), parts_.size(), written);
    close();
}

template <typename Hash>
std::uint64_t Recording_file<Hash>::write_record(const void* payload, std::size_t length,
                                                 std::uint64_t& offset)
{
    const std::uint32_t n = checked_length(length);
    const unsigned char prefix[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                     static_cast<unsigned char>(n >> 16),
                                     static_cast<unsigned char>(n >> 24)};
    const iovec body{const_cast<void*>(payload), length};
    return write_prefixed(prefix, sizeof prefix, &body, 1, offset);
}

template <typename Hash>
std::uint64_t Recording_file<Hash>::write_record(const std::vector<iovec>& pieces, std::size_t length,
                                                 std::uint64_t& offset)
{
    const std::uint32_t n = checked_length(length);
    const unsigned char prefix[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                     static_cast<unsigned char>(n >> 16),
                                     static_cast<unsigned char>(n >> 24)};
    return write_prefixed(prefix, sizeof prefix, pieces.data(), pieces.size(), offset);
}

template <typename Hash>
std::uint64_t Recording_file<Hash>::write_index_record(const void* entry, std::size_t length,
                                                       std::uint64_t& offset)
{
    unsigned char prefix[varint32_max_length];
    const std::size_t prefix_length = encode_varint32(checked_length(length), prefix);
    const iovec body{const_cast<void*>(entry), length};
    return write_prefixed(prefix, prefix_length, &body, 1, offset);
}

template <typename Hash> void Recording_file<Hash>::close()
{
    if (closed_)
        return;
    closed_ = true;
    if (descriptor_ >= 0)
    {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        if (::close(descriptor) != 0)
            KELDO_LOG(Error, format("Error closing file '%s': %s", path_.string(), std::strerror(errno)));
    }
    if constexpr (hashed)
    {
        // A data file that was never created has no content to vouch for.
        if (created_)
            write_hash_file();
    }
}

template <typename Hash> void Recording_file<Hash>::write_hash_file()
{
    if constexpr (hashed)
    {
        const fs::path hash_path = absolute_path(util::rec::with_hash_extension(path_));
        try
        {
            const std::string text = hash_.final_hex() + "\n";
            // Created exclusively, as the data file was: its name was free
            // when the data file's was taken, and a file that someone else
            // has put there since is not overwritten.
            util::Regular_file file = util::rec::create_kept_file(hash_path);
            if (!file.is_open())
                throw std::runtime_error(file.failure()->error != 0 ? std::strerror(file.failure()->error)
                                                                    : "not a regular file");
            for (std::size_t written = 0; written < text.size();)
            {
                const ssize_t n = ::write(file.descriptor(), text.data() + written, text.size() - written);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    throw std::runtime_error(std::strerror(errno));
                written += static_cast<std::size_t>(n);
            }
            if (::close(file.release()) != 0)
                throw std::runtime_error(std::strerror(errno));
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Error writing hash file '%s': %s", hash_path.string(), e.what()));
        }
    }
}

template <typename Hash>
Recording_file_pair<Hash>::Recording_file_pair(const fs::path& stem, util::rec::Name_choice& names)
    : data(util::rec::with_data_extension(stem), typename Recording_file<Hash>::Of_pair{}),
      index(util::rec::with_index_extension(stem), Recording_file<std::nullptr_t>::Of_pair{}),
      data_failure(boost::posix_time::seconds(10)), index_failure(boost::posix_time::seconds(10)),
      stem_(stem), names_(names)
{
}

template <typename Hash> bool Recording_file_pair<Hash>::open(const std::string& stamp)
{
    if (data.is_open())
        return true;
    if (!data.may_try_creating())
        return false;
    // Both names at once, with one stem: a reader pairs the index with its
    // data file by the stem. A digest file's name must be free as well.
    std::vector<util::rec::File_name> later;
    if constexpr (Recording_file<Hash>::hashed)
        later.push_back([](const fs::path& stem)
                        { return util::rec::with_hash_extension(util::rec::with_data_extension(stem)); });
    const fs::path absolute = absolute_path(stem_);
    const unsigned before = names_.candidate;
    auto created = util::rec::create_recording_files(
        absolute, {util::rec::with_data_extension, util::rec::with_index_extension}, later, stamp, names_);
    auto* files = std::get_if<util::rec::Created_files>(&created);
    if (!files)
    {
        KELDO_LOG(Error, format("Error opening file '%s'.", data.path().string()));
        return false;
    }
    const fs::path stem = as_asked(stem_, absolute, files->stem);
    if (names_.candidate != before)
        KELDO_LOG(Info, format("Files of '%s' exist: writing '%s'.", data.path().string(),
                               util::rec::with_data_extension(stem).string()));
    data.take(std::move(files->files[0]), util::rec::with_data_extension(stem));
    index.take(std::move(files->files[1]), util::rec::with_index_extension(stem));
    return true;
}

template <typename Hash> Recording_file_pair<Hash>::~Recording_file_pair()
{
    close();
}

template <typename Hash> void Recording_file_pair<Hash>::close()
{
    index.close();
    data.close();
}

template class Recording_file<std::nullptr_t>;
template class Recording_file<ext::openssl::crypto::Sha256>;
template struct Recording_file_pair<std::nullptr_t>;
template struct Recording_file_pair<ext::openssl::crypto::Sha256>;

} // namespace keldo::msg::container::v1
