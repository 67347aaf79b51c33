/*
 * Reads a whole file into memory through one descriptor, until read reports the end, the bound is
 * passed or an error stops it. The path overload opens the file and leaves the reading to the
 * other one. Answer_file_reads passes what is left of its bound as the limit of each read, so that
 * its reads and takes draw on one budget.
 */
#include "keldo/util/file_bytes.h"

#include "keldo/util/regular_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace keldo::util
{

File_read read_file(const std::filesystem::path& path, std::uintmax_t bound)
{
    return read_file(open_regular_file(path, Regular_file_access::Read, bound), bound);
}

File_read read_file(Regular_file file, std::uintmax_t bound)
{
    File_read result;
    if (!file.is_open())
    {
        result.failure = file.failure();
        return result;
    }
    if (file.size() > bound)
    {
        result.failure = File_read_failure{File_read_failure::Kind::Too_large, 0};
        return result;
    }
    const int descriptor = file.descriptor();
    result.bytes.resize(static_cast<std::size_t>(file.size()));
    std::size_t filled = 0;
    // A file that grows meanwhile is read up to one byte past the bound,
    // which tells that it went beyond it.
    for (;;)
    {
        if (filled == result.bytes.size())
        {
            if (result.bytes.size() > bound)
                break;
            // The size seen at the open is only a first guess, so a full buffer grows and is read
            // again until read returns 0. With a bound of 100 and a file of 100 bytes it grows to
            // 101: no further byte means the file fits, one more makes filled 101 and the file too
            // large.
            result.bytes.resize(
                static_cast<std::size_t>(std::min<std::uintmax_t>(bound + 1, result.bytes.size() + 65536)));
        }
        const ssize_t got = ::read(descriptor, result.bytes.data() + filled, result.bytes.size() - filled);
        // A signal came before any byte was read: filled is unchanged, so the same read is made
        // again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            result.failure = File_read_failure{File_read_failure::Kind::Unreadable, errno};
            break;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (!result.failure && filled > bound)
        result.failure = File_read_failure{File_read_failure::Kind::Too_large, 0};
    // A failure never hands out part of a file. Otherwise the cut to filled drops the unread tail
    // of the buffer, also when the file shrank after the open.
    if (result.failure)
        result.bytes.clear();
    else
        result.bytes.resize(filled);
    return result;
}

std::optional<File_read_failure> readable_file_refusal(const std::filesystem::path& path, std::uintmax_t bound)
{
    return open_regular_file(path, Regular_file_access::Read, bound).failure();
}

std::string read_failure_reason(const File_read_failure& failure, std::uintmax_t bound)
{
    switch (failure.kind)
    {
    case File_read_failure::Kind::Missing:
        return "does not exist";
    case File_read_failure::Kind::Not_regular:
        return "is not a regular file";
    case File_read_failure::Kind::Too_large:
        return "is larger than " + std::to_string(bound) + " bytes";
    case File_read_failure::Kind::Unreadable:
        break;
    }
    return std::string("cannot be read: ") + std::strerror(failure.error);
}

File_read Answer_file_reads::read(const std::filesystem::path& path)
{
    auto read = read_file(path, left_);
    // A failed read has no bytes and takes nothing: with 100 left, a file of 60 leaves 40, and a
    // file of 50 is then refused and leaves the 40.
    left_ -= std::min<std::uintmax_t>(left_, read.bytes.size());
    return read;
}

bool Answer_file_reads::take(std::uintmax_t bytes)
{
    // Compared before subtracting, since left_ is unsigned and would wrap.
    if (bytes > left_)
        return false;
    left_ -= bytes;
    return true;
}

std::string Answer_file_reads::refusal() const
{
    return "the answer would be larger than " + std::to_string(bound_) + " bytes";
}

std::string file_bytes(const std::filesystem::path& path, std::uintmax_t bound)
{
    return read_file(path, bound).bytes;
}

} // namespace keldo::util
