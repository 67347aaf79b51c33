#include "keldo/util/rec/recording_file.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/util/rec/recording_file_names.h"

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
#include <fstream>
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
    const int descriptor = ::open(absolute.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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
    if (!open())
        return 0;
    offset = byte_count_;

    parts_.clear();
    parts_.push_back({const_cast<unsigned char*>(prefix), prefix_length});
    std::size_t total = prefix_length;
    for (std::size_t i = 0; i < body_count; ++i)
        if (body[i].iov_len > 0)
        {
            parts_.push_back(body[i]);
            total += body[i].iov_len;
        }
    // A small record (an index entry, above all) is put together in one
    // buffer and written with a plain write, which costs the kernel less
    // than gathering a few bytes from two places; the bytes that reach the
    // file are the same.
    if (parts_.size() > 1 && total <= sizeof small_record_)
    {
        unsigned char* at = small_record_;
        for (const iovec& part : parts_)
        {
            std::memcpy(at, part.iov_base, part.iov_len);
            at += part.iov_len;
        }
        parts_.assign(1, iovec{small_record_, total});
    }
    iovec* next = parts_.data();
    std::size_t count = parts_.size();
    std::size_t done = 0;
    while (done < total)
    {
        const ssize_t written =
            count == 1 ? ::write(descriptor_, next->iov_base, next->iov_len)
                       : ::writev(descriptor_, next, static_cast<int>(std::min<std::size_t>(count, IOV_MAX)));
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            const int error = errno;
            KELDO_LOG(Error, format("Error writing to file '%s'.", path_.string()));
            drop_torn_record(offset, prefix, prefix_length, body, done, error);
            return 0;
        }
        std::size_t left = static_cast<std::size_t>(written);
        done += left;
        while (left > 0)
        {
            const std::size_t taken = std::min(left, next->iov_len);
            next->iov_base = static_cast<char*>(next->iov_base) + taken;
            next->iov_len -= taken;
            left -= taken;
            if (next->iov_len == 0 && count > 1)
            {
                ++next;
                --count;
            }
        }
    }
    // Hashed once the whole record is in, so that the digest never covers a
    // record that was taken back.
    byte_count_ += total;
    if constexpr (hashed)
        hash_.update(prefix, prefix_length, body_count > 0 ? body[0].iov_base : nullptr,
                     body_count > 0 ? body[0].iov_len : 0);
    return total;
}

template <typename Hash>
void Recording_file<Hash>::drop_torn_record(std::uint64_t offset, const unsigned char* prefix,
                                            std::size_t prefix_length, const iovec* body, std::size_t written,
                                            int error)
{
    if (written == 0)
        return;
    // A part of the record reached the file (a full disk or a file size
    // limit cuts a write short): records written after it would sit behind
    // a length that does not describe them, so the file is cut back to the
    // record's start.
    if (::ftruncate(descriptor_, static_cast<off_t>(offset)) == 0 &&
        ::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset))
        return;
    // It could not be: the torn record stays as the file's last, and the
    // file takes nothing more, so that readers find it at the end.
    KELDO_LOG(Error,
              format("Could not remove the incomplete record at the end of file '%s' (%s): the file is "
                     "closed.",
                     path_.string(), std::strerror(error)));
    byte_count_ += written;
    if constexpr (hashed)
    {
        const std::size_t from_prefix = std::min(written, prefix_length);
        hash_.update(prefix, from_prefix, body ? body[0].iov_base : nullptr, written - from_prefix);
    }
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
    // The hash takes the body as one piece (see Overlapped_sha256).
    if (hashed && pieces.size() > 1)
        throw std::logic_error("A hashed recording file takes a record in one piece.");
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
            std::ofstream out;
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
