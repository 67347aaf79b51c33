#include "keldo/util/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace keldo::util
{

namespace
{

// The open descriptor of a regular file no larger than the bound (its size
// in size), or -1 with the failure.
int open_regular(const std::filesystem::path& path, std::uintmax_t bound, std::uintmax_t& size,
                 std::optional<File_read_failure>& failure)
{
    using Kind = File_read_failure::Kind;
    // O_NONBLOCK: the open of a FIFO without a writer returns at once; a
    // regular file reads as it always does. O_NOCTTY: a terminal named here
    // never becomes the process's own.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
    {
        failure = File_read_failure{errno == ENOENT || errno == ENOTDIR ? Kind::Missing
                                    : errno == ENXIO                    ? Kind::Not_regular
                                                                        : Kind::Unreadable,
                                    errno};
        return -1;
    }
    // The decision is made on what was opened.
    struct stat opened = {};
    if (::fstat(descriptor, &opened) != 0)
        failure = File_read_failure{Kind::Unreadable, errno};
    else if (!S_ISREG(opened.st_mode))
        failure = File_read_failure{Kind::Not_regular, 0};
    else if (static_cast<std::uintmax_t>(opened.st_size) > bound)
        failure = File_read_failure{Kind::Too_large, 0};
    if (failure)
    {
        ::close(descriptor);
        return -1;
    }
    size = static_cast<std::uintmax_t>(opened.st_size);
    return descriptor;
}

} // namespace

File_read read_file(const std::filesystem::path& path, std::uintmax_t bound)
{
    File_read result;
    std::uintmax_t size = 0;
    const int descriptor = open_regular(path, bound, size, result.failure);
    if (descriptor < 0)
        return result;
    result.bytes.resize(static_cast<std::size_t>(size));
    std::size_t filled = 0;
    // A file that grows meanwhile is read up to one byte past the bound,
    // which tells that it went beyond it.
    for (;;)
    {
        if (filled == result.bytes.size())
        {
            if (result.bytes.size() > bound)
                break;
            result.bytes.resize(
                static_cast<std::size_t>(std::min<std::uintmax_t>(bound + 1, result.bytes.size() + 65536)));
        }
        const ssize_t got = ::read(descriptor, result.bytes.data() + filled, result.bytes.size() - filled);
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
    ::close(descriptor);
    if (!result.failure && filled > bound)
        result.failure = File_read_failure{File_read_failure::Kind::Too_large, 0};
    if (result.failure)
        result.bytes.clear();
    else
        result.bytes.resize(filled);
    return result;
}

std::optional<File_read_failure> readable_file_refusal(const std::filesystem::path& path, std::uintmax_t bound)
{
    std::uintmax_t size = 0;
    std::optional<File_read_failure> failure;
    const int descriptor = open_regular(path, bound, size, failure);
    if (descriptor >= 0)
        ::close(descriptor);
    return failure;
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

std::string file_bytes(const std::filesystem::path& path, std::uintmax_t bound)
{
    return read_file(path, bound).bytes;
}

} // namespace keldo::util
