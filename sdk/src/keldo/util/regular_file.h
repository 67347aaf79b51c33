// The one place where a file whose path comes from a client, a stored
// pipeline or an option is opened (recordings and their indexes, stream
// files, headers checked before a library reads the file, files the writers
// make): the rule of read_file for readers that stream. The open never waits
// (a FIFO's open never waits for a peer), and only what fstat says of the
// opened file decides: a folder, FIFO, socket or device, also through a link,
// is refused before a byte moves. A writer's existing target that is no
// regular file is refused without being opened (a device's open may act),
// and a regular one is truncated only once it was found to be one.
#pragma once

#include "keldo/util/file_bytes.h"

#include <ext/stdio_filebuf.h>

#include <cstdint>
#include <filesystem>
#include <istream>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace keldo::util
{

// A streaming reader's bound when it names none: what it reads, it reads
// piece by piece.
constexpr std::uintmax_t no_file_size_bound = std::numeric_limits<std::uintmax_t>::max();

enum class Regular_file_access
{
    Read,
    Write,      // created (0666 less the umask) when missing, truncated
    Append,     // created when missing, written at its end
    Read_write, // as it is
    // Created, never one that exists: whatever is at the path (a file, a
    // link, a FIFO, a device) is neither opened nor changed, and the open
    // fails with EEXIST (Unreadable). What a writer takes to hold a name
    // that no other writer, of this process or another, opens as well.
    Create,
};

// What a symbolic link at the path stands for.
enum class Regular_file_link
{
    Follow, // what it names
    Refuse, // nothing: the open fails (ELOOP), the link stays
    // For Write: the link is replaced by the new file, never followed, so
    // that the writer writes into no other file.
    Replace,
};

// An open descriptor (close-on-exec, blocking as usual) of a regular file,
// owned; or why there is none.
class Regular_file
{
  public:
    Regular_file() = default;
    Regular_file(Regular_file&& other) noexcept;
    Regular_file& operator=(Regular_file&& other) noexcept;
    Regular_file(const Regular_file&) = delete;
    Regular_file& operator=(const Regular_file&) = delete;
    ~Regular_file();

    bool is_open() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    // The descriptor, now the caller's.
    int release();
    // Its size when it was opened.
    std::uintmax_t size() const { return size_; }
    const std::optional<File_read_failure>& failure() const { return failure_; }

  private:
    friend Regular_file open_regular_file(const std::filesystem::path&, Regular_file_access, std::uintmax_t,
                                          Regular_file_link);
    int descriptor_ = -1;
    std::uintmax_t size_ = 0;
    std::optional<File_read_failure> failure_;
};

// The regular file at the path; a reader's file larger than the bound is
// refused (Too_large).
Regular_file open_regular_file(const std::filesystem::path& path,
                               Regular_file_access access = Regular_file_access::Read,
                               std::uintmax_t bound = no_file_size_bound,
                               Regular_file_link link = Regular_file_link::Follow);

// The whole of a file so opened (read_file of one opened otherwise than by
// read_file's rule, for example not through a link).
File_read read_file(Regular_file file, std::uintmax_t bound = default_file_size_bound);

// For a log line or an exception: "'<path>' is not a regular file.", "'<path>'
// does not exist.", "'<path>' is larger than N bytes." or "'<path>' cannot be
// opened: <the system's text>.".
std::string refusal_text(const std::filesystem::path& path, const File_read_failure& failure,
                         std::uintmax_t bound = default_file_size_bound);

// A FIFO named by a client for a library that would otherwise open the path
// itself (FFmpeg's inputs), opened by this rule for reading: without waiting
// for a writer, decided on what fstat says of the opened file, so that the
// library reads this descriptor instead of waiting in the kernel's open.
class Opened_fifo
{
  public:
    explicit Opened_fifo(int descriptor) : descriptor_(descriptor) {}
    ~Opened_fifo();
    Opened_fifo(const Opened_fifo&) = delete;
    Opened_fifo& operator=(const Opened_fifo&) = delete;

    // Non-blocking, close-on-exec; owned.
    int descriptor() const { return descriptor_; }
    // Whether a writer holds the FIFO open or bytes wait in it, seen without
    // taking any of them.
    bool has_writer() const;

  private:
    int descriptor_;
};

struct Fifo_open
{
    // The path names a FIFO (also through links).
    bool is_fifo = false;
    // It, opened; null with the open's errno when it could not be.
    std::unique_ptr<Opened_fifo> fifo;
    int error = 0;
};

// The FIFO at the path. A path that names anything else or nothing is not
// opened (a device's open may act): is_fifo is false.
Fifo_open open_fifo(const std::filesystem::path& path);

// std::fstream on open_regular_file: what a streaming reader or writer of
// such a file takes instead of std::ifstream, std::ofstream or fopen. A file
// that is refused leaves the stream failed (failbit, as a failed open of
// std::ifstream does) and failure() says why.
class Regular_file_stream : public std::iostream
{
  public:
    Regular_file_stream();
    explicit Regular_file_stream(const std::filesystem::path& path,
                                 std::ios::openmode mode = std::ios::in | std::ios::binary);
    Regular_file_stream(const Regular_file_stream&) = delete;
    Regular_file_stream& operator=(const Regular_file_stream&) = delete;
    ~Regular_file_stream() override;

    // in, out (truncating unless with in or app), app, ate and binary as for
    // std::fstream (in with trunc or app is not offered); false when refused
    // or failed.
    bool open(const std::filesystem::path& path, std::ios::openmode mode = std::ios::in | std::ios::binary);
    bool is_open() const { return buffer_.is_open(); }
    void close();
    const std::optional<File_read_failure>& failure() const { return failure_; }

  private:
    __gnu_cxx::stdio_filebuf<char> buffer_;
    std::optional<File_read_failure> failure_;
};

} // namespace keldo::util
