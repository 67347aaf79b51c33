// Targets for a file writer that are no regular files, made inside a test's
// own folder: a FIFO with a reader that collects what arrives, (only when the
// test runs as root) a character device node of the null device, a listening
// Unix socket, and symbolic links to each of them or to a regular file. No
// test ever hands a writer a system path such as /dev/null.
#pragma once

#include "support/file_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace keldo::test
{

// The kinds of target that a table of writer cases runs over.
enum class Target_kind
{
    fifo,
    device,
    regular,
    missing,
    socket,
    // A symbolic link beside the thing it names ("linked" in the same folder).
    link_to_fifo,
    link_to_device,
    link_to_regular,
    link_to_missing,
};

// Whether a writer must treat the target as a special file (write it in
// place or refuse it).
inline bool is_special_kind(Target_kind kind)
{
    return kind == Target_kind::fifo || kind == Target_kind::device || kind == Target_kind::socket ||
           kind == Target_kind::link_to_fifo || kind == Target_kind::link_to_device;
}

inline const char* target_kind_name(Target_kind kind)
{
    switch (kind)
    {
    case Target_kind::fifo:
        return "fifo";
    case Target_kind::device:
        return "device";
    case Target_kind::regular:
        return "regular";
    case Target_kind::missing:
        return "missing";
    case Target_kind::socket:
        return "socket";
    case Target_kind::link_to_fifo:
        return "link to a fifo";
    case Target_kind::link_to_device:
        return "link to a device";
    case Target_kind::link_to_regular:
        return "link to a regular file";
    case Target_kind::link_to_missing:
        return "link to nothing";
    }
    return "?";
}

// A FIFO whose reading end is open from the start (without it, opening the
// FIFO for writing would wait or fail).
class Read_fifo
{
  public:
    explicit Read_fifo(std::filesystem::path path) : path_(std::move(path))
    {
        if (::mkfifo(path_.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo " + path_.string());
        reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader_ < 0)
            throw std::runtime_error("open " + path_.string());
    }
    ~Read_fifo()
    {
        if (reader_ >= 0)
            ::close(reader_);
    }
    Read_fifo(const Read_fifo&) = delete;
    Read_fifo& operator=(const Read_fifo&) = delete;

    // What has arrived, waiting until at least `expected` bytes are there or
    // the limit has passed.
    std::string received(std::size_t expected, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char buffer[4096];
        while (bytes_.size() < expected && std::chrono::steady_clock::now() < deadline)
        {
            const ssize_t n = ::read(reader_, buffer, sizeof buffer);
            if (n > 0)
                bytes_.append(buffer, static_cast<std::size_t>(n));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return bytes_;
    }

  private:
    std::filesystem::path path_;
    int reader_ = -1;
    std::string bytes_;
};

inline bool running_as_root()
{
    return ::geteuid() == 0;
}

// A node of the null device (character device 1, 3) at the path; false when
// the process may not make one.
inline bool make_null_device(const std::filesystem::path& path)
{
    return running_as_root() && ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
}

inline bool is_fifo_node(const std::filesystem::path& path)
{
    struct stat found = {};
    return ::lstat(path.c_str(), &found) == 0 && S_ISFIFO(found.st_mode);
}

inline bool is_device_node(const std::filesystem::path& path)
{
    struct stat found = {};
    return ::lstat(path.c_str(), &found) == 0 && S_ISCHR(found.st_mode);
}

inline bool is_socket_node(const std::filesystem::path& path)
{
    struct stat found = {};
    return ::lstat(path.c_str(), &found) == 0 && S_ISSOCK(found.st_mode);
}

inline bool is_link(const std::filesystem::path& path)
{
    struct stat found = {};
    return ::lstat(path.c_str(), &found) == 0 && S_ISLNK(found.st_mode);
}

// A Unix socket bound (and listening) at the path for as long as it lives.
class Bound_socket
{
  public:
    explicit Bound_socket(const std::filesystem::path& path)
    {
        descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (descriptor_ < 0 || path.string().size() >= sizeof address.sun_path)
            throw std::runtime_error("socket " + path.string());
        std::strcpy(address.sun_path, path.c_str());
        if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(descriptor_, 1) != 0)
            throw std::runtime_error("bind " + path.string());
    }
    ~Bound_socket()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    Bound_socket(const Bound_socket&) = delete;
    Bound_socket& operator=(const Bound_socket&) = delete;

  private:
    int descriptor_ = -1;
};

// One target of a kind in the folder, ready for a writer: a FIFO with its
// reader, a device node, a regular file holding "old", nothing, a socket, or
// a link to one of them named "linked".
class Prepared_target
{
  public:
    Prepared_target(const std::filesystem::path& folder, Target_kind kind, const std::string& name = "target")
        : kind_(kind), path_(folder / name), linked_(folder / "linked")
    {
        switch (kind)
        {
        case Target_kind::fifo:
            fifo_ = std::make_unique<Read_fifo>(path_);
            break;
        case Target_kind::device:
            available_ = make_null_device(path_);
            break;
        case Target_kind::regular:
            write_text(path_, "old");
            break;
        case Target_kind::missing:
            break;
        case Target_kind::socket:
            socket_ = std::make_unique<Bound_socket>(path_);
            break;
        case Target_kind::link_to_fifo:
            fifo_ = std::make_unique<Read_fifo>(linked_);
            break;
        case Target_kind::link_to_device:
            available_ = make_null_device(linked_);
            break;
        case Target_kind::link_to_regular:
            write_text(linked_, "old");
            break;
        case Target_kind::link_to_missing:
            break;
        }
        if (is_linked())
            std::filesystem::create_symlink(linked_.filename(), path_);
    }

    // False for a device node when the test may not make one.
    bool available() const { return available_; }
    const std::filesystem::path& path() const { return path_; }
    const char* name() const { return target_kind_name(kind_); }

    // After a write that succeeded: still of its kind, and the bytes are
    // there (the FIFO's reader got them; a regular target holds them). A link
    // to a FIFO or device stays a link and its target took the bytes; a link
    // to a regular file or to nothing is replaced, and what it named stays as
    // it was.
    ::testing::AssertionResult holds(const std::string& bytes)
    {
        switch (kind_)
        {
        case Target_kind::link_to_fifo:
        case Target_kind::link_to_device:
            if (!is_link(path_))
                return ::testing::AssertionFailure() << "the link was replaced";
            break;
        case Target_kind::link_to_regular:
            if (const auto got = file_text(linked_); got != "old")
                return ::testing::AssertionFailure() << "the linked file holds '" << got << "'";
            break;
        case Target_kind::link_to_missing:
            if (std::filesystem::exists(std::filesystem::symlink_status(linked_)))
                return ::testing::AssertionFailure() << "the link's missing target was made";
            break;
        default:
            break;
        }
        switch (kind_)
        {
        case Target_kind::socket:
            return ::testing::AssertionFailure() << "a socket cannot take bytes";
        case Target_kind::link_to_fifo:
            if (!is_fifo_node(linked_))
                return ::testing::AssertionFailure() << "the linked FIFO was replaced";
            if (const auto got = fifo_->received(bytes.size()); got != bytes)
                return ::testing::AssertionFailure() << "the FIFO's reader got '" << got << "'";
            return ::testing::AssertionSuccess();
        case Target_kind::link_to_device:
            if (!is_device_node(linked_))
                return ::testing::AssertionFailure() << "the linked device node was replaced";
            return ::testing::AssertionSuccess();
        case Target_kind::fifo:
            if (!is_fifo_node(path_))
                return ::testing::AssertionFailure() << "the FIFO was replaced";
            if (const auto got = fifo_->received(bytes.size()); got != bytes)
                return ::testing::AssertionFailure() << "the FIFO's reader got '" << got << "'";
            return ::testing::AssertionSuccess();
        case Target_kind::device:
            if (!is_device_node(path_))
                return ::testing::AssertionFailure() << "the device node was replaced";
            return ::testing::AssertionSuccess();
        case Target_kind::regular:
        case Target_kind::missing:
        case Target_kind::link_to_regular:
        case Target_kind::link_to_missing:
            if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path_)))
                return ::testing::AssertionFailure() << "no regular file";
            if (const auto got = file_text(path_); got != bytes)
                return ::testing::AssertionFailure() << "the file holds '" << got << "'";
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure();
    }

    // After a refusal: still of its kind, nothing written into it.
    ::testing::AssertionResult untouched()
    {
        if (is_linked() && !is_link(path_))
            return ::testing::AssertionFailure() << "the link was replaced";
        if (kind_ == Target_kind::socket && !is_socket_node(path_))
            return ::testing::AssertionFailure() << "the socket was replaced";
        if (kind_ == Target_kind::link_to_device && !is_device_node(linked_))
            return ::testing::AssertionFailure() << "the linked device node was replaced";
        if (kind_ == Target_kind::fifo || kind_ == Target_kind::link_to_fifo)
        {
            if (!is_fifo_node(kind_ == Target_kind::fifo ? path_ : linked_))
                return ::testing::AssertionFailure() << "the FIFO was replaced";
            if (const auto got = fifo_->received(1, std::chrono::milliseconds(100)); !got.empty())
                return ::testing::AssertionFailure() << "the FIFO's reader got '" << got << "'";
            return ::testing::AssertionSuccess();
        }
        if (kind_ == Target_kind::device && !is_device_node(path_))
            return ::testing::AssertionFailure() << "the device node was replaced";
        return ::testing::AssertionSuccess();
    }

  private:
    bool is_linked() const
    {
        return kind_ == Target_kind::link_to_fifo || kind_ == Target_kind::link_to_device ||
               kind_ == Target_kind::link_to_regular || kind_ == Target_kind::link_to_missing;
    }

    Target_kind kind_;
    std::filesystem::path path_;
    std::filesystem::path linked_;
    std::unique_ptr<Read_fifo> fifo_;
    std::unique_ptr<Bound_socket> socket_;
    bool available_ = true;
};

inline const Target_kind all_target_kinds[] = {Target_kind::fifo, Target_kind::device, Target_kind::regular,
                                               Target_kind::missing};

// The nearest variants of those: a socket, and links to each of them.
inline const Target_kind linked_target_kinds[] = {Target_kind::socket, Target_kind::link_to_fifo,
                                                  Target_kind::link_to_device, Target_kind::link_to_regular,
                                                  Target_kind::link_to_missing};

} // namespace keldo::test
