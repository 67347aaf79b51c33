// Targets for a file writer that are no regular files, made inside a test's
// own folder: a FIFO with a reader that collects what arrives, and (only when
// the test runs as root) a character device node of the null device. No test
// ever hands a writer a system path such as /dev/null.
#pragma once

#include "support/file_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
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
};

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

// One target of a kind in the folder, ready for a writer: a FIFO with its
// reader, a device node, a regular file holding "old", or nothing.
class Prepared_target
{
  public:
    Prepared_target(const std::filesystem::path& folder, Target_kind kind, const std::string& name = "target")
        : kind_(kind), path_(folder / name)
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
        }
    }

    // False for a device node when the test may not make one.
    bool available() const { return available_; }
    const std::filesystem::path& path() const { return path_; }
    const char* name() const { return target_kind_name(kind_); }

    // After a write that succeeded: still of its kind, and the bytes are
    // there (the FIFO's reader got them; a regular target holds them).
    ::testing::AssertionResult holds(const std::string& bytes)
    {
        switch (kind_)
        {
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
        if (kind_ == Target_kind::fifo)
        {
            if (!is_fifo_node(path_))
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
    Target_kind kind_;
    std::filesystem::path path_;
    std::unique_ptr<Read_fifo> fifo_;
    bool available_ = true;
};

inline const Target_kind all_target_kinds[] = {Target_kind::fifo, Target_kind::device, Target_kind::regular,
                                               Target_kind::missing};

} // namespace keldo::test
