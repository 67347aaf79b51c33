// Replaces a file's content so that a reader sees either the old content or
// the whole new one, also after a crash: the bytes go to a fresh temporary
// file beside the target, reach the disk, and are renamed over it. A target
// that exists and is no regular file (a device, a FIFO, a socket: "/dev/null"
// given as an output), named directly or through a symbolic link, is never
// replaced by one: it is written in place, within a deadline, or refused
// where writing into such a thing cannot be right.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace keldo::util
{

struct Replace_file_failure
{
    enum class Step
    {
        Create,  // the temporary file could not be made
        Write,   // its bytes did not reach the disk
        Replace, // the rename over the target failed
        // The target is a device, FIFO or socket and Special_target::Refuse
        // was asked for (error is 0).
        Not_regular,
        // The in-place write did not end within in_place_write_deadline (a
        // FIFO whose reader does not read), or the request's deadline was
        // spent before the call; error is ETIMEDOUT.
        Timed_out,
    };
    Step step;
    int error; // errno of the failing call
};

// Why the replacement failed, for a message: the system's text of the error,
// "not a regular file", or "the write timed out after 3 s".
std::string failure_reason(const Replace_file_failure& failure);

enum class Replaced_mode
{
    Owner_only,    // the new file is readable by its owner only
    Keep_existing, // a replaced regular file keeps its permissions
    // As Keep_existing; a new file gets the mode an ordinary create gives
    // (0666 less the process's umask).
    Keep_existing_or_umask,
};

// What happens to a target that exists and is a device, FIFO or socket, or a
// symbolic link to one (a link to a regular file or to nothing is replaced,
// as a missing or regular target is; what it named stays as it was).
enum class Special_target
{
    // Opened for writing and written, without a temporary file or a rename,
    // never for longer than in_place_write_deadline: a FIFO without a reader
    // fails at once (ENXIO), one whose reader does not read fails with
    // Step::Timed_out, so that no peer can hold the writer (the service's
    // control thread) for longer. A socket cannot be opened (ENXIO).
    Write_in_place,
    // Left as it is: Step::Not_regular (files of keys and credentials).
    Refuse,
};

// The longest an in-place write may take.
constexpr std::chrono::seconds in_place_write_deadline{3};

// The time that the in-place writes of the requests queued at one endpoint
// share. An endpoint that serves its requests one after another (the control
// socket) keeps one: the first write that has to wait for room starts its
// deadline, and the waits of every write after it, in that request and in
// the requests that were waiting behind it, end by then. So peers that do not
// read hold the endpoint's other clients no longer than
// in_place_write_deadline in all, however many requests name them. The
// endpoint clears it once no request is waiting after an answer.
class Write_queue
{
  public:
    // The deadline of the waits, started now when no write has waited yet.
    std::chrono::steady_clock::time_point wait_deadline();
    // Whether a write has waited since the last clear.
    bool waited() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

// The queue of the request that this thread serves while the scope lives
// (nothing: writes of no endpoint's queue); scopes nest.
class Write_queue_scope
{
  public:
    explicit Write_queue_scope(std::shared_ptr<Write_queue> queue);
    ~Write_queue_scope();
    Write_queue_scope(const Write_queue_scope&) = delete;
    Write_queue_scope& operator=(const Write_queue_scope&) = delete;

  private:
    std::shared_ptr<Write_queue> outer_;
};

// The time that the writes of one request share: a request that names many
// files (one message of a client) holds its writer no longer than
// in_place_write_deadline for all of them together. Made when the request's
// handling begins, and handed to each of its replace_file calls. It takes
// the queue of the thread's scope, so that a wait for room ends by the
// queue's deadline too.
class Write_deadline
{
  public:
    Write_deadline();
    std::chrono::steady_clock::time_point at() const { return at_; }
    bool spent() const { return std::chrono::steady_clock::now() >= at_; }
    // Where a wait for room must end: at(), or the queue's deadline when
    // that comes first (started by this wait when none has).
    std::chrono::steady_clock::time_point wait_until() const;

  private:
    std::chrono::steady_clock::time_point at_;
    std::shared_ptr<Write_queue> queue_;
};

// The folder must exist. Nothing is left behind on failure. The temporary
// file's name is short whatever the target's (every name the file system
// takes can be replaced).
std::optional<Replace_file_failure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                                 Replaced_mode mode = Replaced_mode::Owner_only,
                                                 Special_target special = Special_target::Write_in_place);

// The same within the deadline of the request that it serves: an in-place
// write ends by then, and once the deadline is spent the call fails at once
// with Step::Timed_out, whatever the target, so that the entries of a request
// after a stalled one cost nothing.
std::optional<Replace_file_failure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                                 Replaced_mode mode, Special_target special,
                                                 const Write_deadline& deadline);

// Removes the temporary files that a replacement of the target left behind
// when the process was killed in the middle of it (regular files in the
// target's folder named as replace_file names them). The number removed.
std::size_t remove_replacement_leftovers(const std::filesystem::path& target);

} // namespace keldo::util
