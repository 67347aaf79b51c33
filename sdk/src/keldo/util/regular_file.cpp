#include "keldo/util/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace keldo::util
{

Regular_file::Regular_file(Regular_file&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_), failure_(other.failure_)
{
}

Regular_file& Regular_file::operator=(Regular_file&& other) noexcept
{
    if (this != &other)
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = other.size_;
        failure_ = other.failure_;
    }
    return *this;
}

Regular_file::~Regular_file()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

int Regular_file::release()
{
    return std::exchange(descriptor_, -1);
}

Regular_file open_regular_file(const std::filesystem::path& path, Regular_file_access access,
                               std::uintmax_t bound, Regular_file_link link)
{
    using Kind = File_read_failure::Kind;
    Regular_file file;
    const bool reading = access == Regular_file_access::Read;
    if (!reading && access != Regular_file_access::Create)
    {
        // An existing target is looked at before it is opened: the open of a
        // device may act on it, and a FIFO's would wait for a reader.
        struct stat named = {};
        const bool follow = link == Regular_file_link::Follow;
        if ((follow ? ::stat(path.c_str(), &named) : ::lstat(path.c_str(), &named)) == 0 &&
            !S_ISREG(named.st_mode) && !S_ISLNK(named.st_mode))
        {
            file.failure_ = File_read_failure{Kind::Not_regular, 0};
            return file;
        }
    }
    // O_NONBLOCK: the open of a FIFO returns at once, whatever is at the
    // other end; a regular file is read and written as it always is.
    // O_NOCTTY: a terminal named here never becomes the process's own.
    int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link == Regular_file_link::Follow ? 0 : O_NOFOLLOW);
    switch (access)
    {
    case Regular_file_access::Read:
        flags |= O_RDONLY;
        break;
    case Regular_file_access::Write:
        flags |= O_WRONLY | O_CREAT;
        break;
    case Regular_file_access::Append:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        break;
    case Regular_file_access::Read_write:
        flags |= O_RDWR;
        break;
    case Regular_file_access::Create:
        // O_EXCL: the kernel creates the name or fails, in one step; a link
        // at the path is not followed.
        flags |= O_WRONLY | O_CREAT | O_EXCL;
        break;
    }
    int descriptor = ::open(path.c_str(), flags, 0666);
    // The link goes; a new one made meanwhile is not followed either.
    if (descriptor < 0 && errno == ELOOP && link == Regular_file_link::Replace && !reading &&
        ::unlink(path.c_str()) == 0)
        descriptor = ::open(path.c_str(), flags | O_EXCL, 0666);
    if (descriptor < 0)
    {
        file.failure_ = File_read_failure{errno == ENOENT || errno == ENOTDIR ? Kind::Missing
                                          : errno == ENXIO || errno == EISDIR ? Kind::Not_regular
                                                                              : Kind::Unreadable,
                                          errno};
        return file;
    }
    // The decision is made on what was opened.
    struct stat opened = {};
    if (::fstat(descriptor, &opened) != 0)
        file.failure_ = File_read_failure{Kind::Unreadable, errno};
    else if (!S_ISREG(opened.st_mode))
        file.failure_ = File_read_failure{Kind::Not_regular, 0};
    else if (reading && static_cast<std::uintmax_t>(opened.st_size) > bound)
        file.failure_ = File_read_failure{Kind::Too_large, 0};
    else if (access == Regular_file_access::Write && opened.st_size > 0 && ::ftruncate(descriptor, 0) != 0)
        file.failure_ = File_read_failure{Kind::Unreadable, errno};
    else if (::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0)
        file.failure_ = File_read_failure{Kind::Unreadable, errno};
    if (file.failure_)
    {
        ::close(descriptor);
        return file;
    }
    file.descriptor_ = descriptor;
    file.size_ = access == Regular_file_access::Write ? 0 : static_cast<std::uintmax_t>(opened.st_size);
    return file;
}

Opened_fifo::~Opened_fifo()
{
    ::close(descriptor_);
}

bool Opened_fifo::has_writer() const
{
    // tee copies what waits in the FIFO into a pipe of our own without
    // taking it: 0 bytes with no wait means neither bytes nor a writer (the
    // EOF that a read would see), EAGAIN a writer with nothing written yet.
    int copy[2];
    if (::pipe2(copy, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    const ssize_t copied = ::tee(descriptor_, copy[1], 1, SPLICE_F_NONBLOCK);
    const int error = errno;
    ::close(copy[0]);
    ::close(copy[1]);
    return copied > 0 || (copied < 0 && error == EAGAIN);
}

Fifo_open open_fifo(const std::filesystem::path& path)
{
    Fifo_open result;
    // Looked at first, so that nothing else (a device, whose open may act)
    // is opened here; what was opened decides.
    struct stat named = {};
    if (::stat(path.c_str(), &named) != 0 || !S_ISFIFO(named.st_mode))
        return result;
    result.is_fifo = true;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
    {
        result.error = errno;
        return result;
    }
    auto fifo = std::make_unique<Opened_fifo>(descriptor);
    struct stat opened = {};
    if (::fstat(descriptor, &opened) != 0)
        result.error = errno;
    else if (!S_ISFIFO(opened.st_mode))
        // Replaced meanwhile: what it is now is looked at again by whoever opens it.
        result.is_fifo = false;
    else
        result.fifo = std::move(fifo);
    return result;
}

std::string refusal_text(const std::filesystem::path& path, const File_read_failure& failure,
                         std::uintmax_t bound)
{
    const std::string reason = failure.kind == File_read_failure::Kind::Unreadable
                                   ? std::string("cannot be opened: ") + std::strerror(failure.error)
                                   : read_failure_reason(failure, bound);
    return "'" + path.string() + "' " + reason + ".";
}

Regular_file_stream::Regular_file_stream() : std::iostream(nullptr)
{
    // The buffer is a member, made after the base: handed over once it is.
    rdbuf(&buffer_);
}

Regular_file_stream::Regular_file_stream(const std::filesystem::path& path, std::ios::openmode mode)
    : Regular_file_stream()
{
    open(path, mode);
}

Regular_file_stream::~Regular_file_stream() = default;

bool Regular_file_stream::open(const std::filesystem::path& path, std::ios::openmode mode)
{
    failure_.reset();
    if (buffer_.is_open())
    {
        setstate(std::ios::failbit);
        return false;
    }
    // As std::ifstream and std::ofstream add them.
    if ((mode & (std::ios::app | std::ios::trunc)) != 0)
        mode |= std::ios::out;
    if ((mode & (std::ios::in | std::ios::out)) == 0)
        mode |= std::ios::in;
    const bool in = (mode & std::ios::in) != 0, out = (mode & std::ios::out) != 0;
    const bool append = (mode & std::ios::app) != 0, truncate = (mode & std::ios::trunc) != 0;
    const Regular_file_access access = append                   ? Regular_file_access::Append
                                       : in && out && !truncate ? Regular_file_access::Read_write
                                       : out || truncate        ? Regular_file_access::Write
                                                                : Regular_file_access::Read;
    Regular_file file = open_regular_file(path, access);
    if (!file.is_open())
    {
        failure_ = file.failure();
        setstate(std::ios::failbit);
        return false;
    }
    const int descriptor = file.descriptor();
    __gnu_cxx::stdio_filebuf<char> opened(descriptor, mode);
    if (!opened.is_open())
    {
        failure_ = File_read_failure{File_read_failure::Kind::Unreadable, errno};
        setstate(std::ios::failbit);
        return false;
    }
    // The buffer closes it from now on.
    file.release();
    buffer_ = std::move(opened);
    if ((mode & std::ios::ate) != 0 && buffer_.pubseekoff(0, std::ios::end, mode) == std::streampos(-1))
    {
        close();
        setstate(std::ios::failbit);
        return false;
    }
    clear();
    return true;
}

void Regular_file_stream::close()
{
    if (!buffer_.close())
        setstate(std::ios::failbit);
}

} // namespace keldo::util
