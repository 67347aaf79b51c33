// The one reader of whole files whose path comes from a client, a stored
// pipeline or an option (settings, set-ups, key and certificate files,
// recordings, description files): the path is opened once, without waiting
// (a FIFO's open never waits for a writer), and only what fstat says is a
// regular file no larger than a bound is read. A FIFO, a socket, a device
// (also through a link) or a folder is refused before a byte is read, so that
// neither /dev/zero nor a FIFO nobody writes can hold or fill the reader.
// Readers that stream, and writers, open by the same rule in regular_file.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace keldo::util
{

// What the readers of files take when they name no bound of their own.
constexpr std::uintmax_t default_file_size_bound = std::uintmax_t(64) << 20;

struct File_read_failure
{
    enum class Kind
    {
        Missing,     // nothing of that name
        Not_regular, // a folder, FIFO, socket or device
        Too_large,   // larger than the bound
        Unreadable,  // the open or a read failed (error holds its errno)
    };
    Kind kind;
    int error;
};

struct File_read
{
    std::string bytes;
    std::optional<File_read_failure> failure;
};

// The whole file, or why it was not read.
File_read read_file(const std::filesystem::path& path, std::uintmax_t bound = default_file_size_bound);

// Why read_file would refuse the file as it is now (no byte is read), or
// nothing: for a caller that names the refusal before another layer reads it.
std::optional<File_read_failure> readable_file_refusal(const std::filesystem::path& path,
                                                       std::uintmax_t bound = default_file_size_bound);

// For a message: "does not exist", "is not a regular file", "is larger than
// N bytes", or "cannot be read: <the system's text>".
std::string read_failure_reason(const File_read_failure& failure, std::uintmax_t bound = default_file_size_bound);

// The files that one answer carries (a data content request's records, the
// reads of one RPC message, or what is made of them) share one bound, however often its entries name
// a file: a read that would take the answer beyond the bound is refused as
// Too_large, and no byte of it is read.
class Answer_file_reads
{
  public:
    explicit Answer_file_reads(std::uintmax_t bound = default_file_size_bound) : bound_(bound), left_(bound)
    {
    }

    // The whole file within what the answer has left, which it then takes.
    File_read read(const std::filesystem::path& path);
    // Bytes made from a file (its text in another form): false, and nothing
    // taken, when they do not fit in what the answer has left.
    bool take(std::uintmax_t bytes);
    // For a message: "the answer would be larger than N bytes".
    std::string refusal() const;
    std::uintmax_t bound() const { return bound_; }

  private:
    std::uintmax_t bound_;
    std::uintmax_t left_;
};

// The whole file; empty when read_file refuses or fails.
std::string file_bytes(const std::filesystem::path& path, std::uintmax_t bound = default_file_size_bound);

} // namespace keldo::util
