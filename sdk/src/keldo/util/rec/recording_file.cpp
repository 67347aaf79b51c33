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

template <typename Hash> bool Recording_file<Hash>::open()
{
    if (is_open())
        return true;
    if (closed_)
        return false;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    if (attempted_ && now - last_open_attempt_ < 1)
        return false;
    attempted_ = true;
    last_open_attempt_ = now;

    std::error_code error;
    fs::path absolute = fs::absolute(path_, error);
    if (error)
        absolute = path_;
    // Only a regular file: a FIFO or device where the recording goes is
    // refused, never waited on.
    const int descriptor = util::open_regular_file(absolute, util::Regular_file_access::Write).release();
    if (descriptor < 0)
    {
        KELDO_LOG(Error, format("Error opening file '%s'.", path_.string()));
        return false;
    }
    descriptor_ = descriptor;
    created_ = true;
    byte_count_ = 0;
    if constexpr (hashed)
        hash_.reset();
    return true;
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
        fs::path hash_path = util::rec::with_hash_extension(path_);
        try
        {
            const std::string digest = hash_.final_hex();
            std::error_code error;
            const fs::path absolute = fs::absolute(hash_path, error);
            if (!error)
                hash_path = absolute;
            util::Regular_file_stream out;
            out.exceptions(std::ios::failbit | std::ios::badbit);
            out.open(hash_path, std::ios::out | std::ios::trunc);
            out << digest << '\n';
            out.close();
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Error writing hash file '%s': %s", hash_path.string(), e.what()));
        }
    }
}

template <typename Hash>
Recording_file_pair<Hash>::Recording_file_pair(const fs::path& stem)
    : data(util::rec::with_data_extension(stem)), index(util::rec::with_index_extension(stem)),
      data_failure(boost::posix_time::seconds(10)), index_failure(boost::posix_time::seconds(10))
{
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
