#include "keldo/util/replace_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace keldo::util
{
namespace
{

bool write_all(int descriptor, std::string_view bytes)
{
    while (!bytes.empty())
    {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The rename is only durable once the folder's entry is on disk too.
void sync_folder(const std::filesystem::path& folder)
{
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0)
    {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

Replace_file_failure failure(Replace_file_failure::Step step, const std::string& temporary)
{
    const int error = errno;
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    return {step, error};
}

// The temporary file's name beside the target before mkstemp fills in the
// six characters of the end: a dot and the target's name as 8 hexadecimal
// digits (32-bit FNV-1a), 16 bytes in all whatever the name's length, so
// that a name of up to the file system's 255 bytes still has one; the digits
// tell one target's leftovers from another's.
std::string temporary_prefix(const std::filesystem::path& target)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : target.filename().string())
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hash));
    return "." + std::string(digits) + ".";
}
// The name that earlier versions gave it (the target's name between dots),
// which a killed replacement may still have left.
std::string earlier_temporary_prefix(const std::filesystem::path& target)
{
    return "." + target.filename().string() + ".";
}
constexpr std::size_t temporary_suffix_length = 6;

// Read from /proc, since umask() can only be read by setting it, which would
// race with files other threads create meanwhile.
mode_t current_umask()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

bool is_special(mode_t mode)
{
    return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

thread_local std::shared_ptr<Write_queue> current_write_queue;

// Writes on a descriptor opened with O_NONBLOCK, waiting for room at most
// until the deadline (then errno is ETIMEDOUT).
bool write_all_before(int descriptor, std::string_view bytes, const Write_deadline& deadline)
{
    while (!bytes.empty())
    {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written >= 0)
        {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.wait_until() -
                                                                       std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd room = {descriptor, POLLOUT, 0};
        if (::poll(&room, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

// What an in-place write came to: done (with its failure, if any), or not
// done because what was opened is a regular file after all (it was swapped
// since it was looked at), which is then replaced as any regular file.
struct In_place_write
{
    bool done;
    std::optional<Replace_file_failure> failure;
};

// A device or FIFO takes the bytes as they are written: there is nothing to
// rename over it, and replacing it would take it away from everyone else
// (a regular file in place of /dev/null breaks the whole machine). The same
// holds for one named through a link (/dev/stdout): the link is followed only
// when the target was found to be one.
In_place_write write_in_place(const std::filesystem::path& target, std::string_view bytes, bool through_link,
                              const Write_deadline& deadline)
{
    using Step = Replace_file_failure::Step;
    // Without O_NONBLOCK a FIFO that nobody reads would hold the writer until
    // someone does; with it the open fails at once (ENXIO), and the writes
    // below wait for room only until the deadline.
    const int descriptor = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK |
                                                      (through_link ? 0 : O_NOFOLLOW));
    if (descriptor < 0)
    {
        // Gone (or a link now naming nothing) since it was looked at.
        if (errno == ENOENT)
            return {false, std::nullopt};
        return {true, failure(Step::Create, std::string())};
    }
    // The decision is made on what was opened.
    struct stat opened = {};
    if (::fstat(descriptor, &opened) != 0)
    {
        const auto result = failure(Step::Create, std::string());
        ::close(descriptor);
        return {true, result};
    }
    if (S_ISREG(opened.st_mode))
    {
        ::close(descriptor);
        return {false, std::nullopt};
    }
    if (!write_all_before(descriptor, bytes, deadline) || (S_ISBLK(opened.st_mode) && ::fsync(descriptor) != 0))
    {
        const auto result = failure(errno == ETIMEDOUT ? Step::Timed_out : Step::Write, std::string());
        ::close(descriptor);
        return {true, result};
    }
    if (::close(descriptor) != 0)
        return {true, failure(Step::Write, std::string())};
    return {true, std::nullopt};
}

} // namespace

std::chrono::steady_clock::time_point Write_queue::wait_deadline()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!deadline_)
        deadline_ = std::chrono::steady_clock::now() + in_place_write_deadline;
    return *deadline_;
}

bool Write_queue::waited() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return deadline_.has_value();
}

void Write_queue::clear()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    deadline_.reset();
}

Write_queue_scope::Write_queue_scope(std::shared_ptr<Write_queue> queue)
    : outer_(std::exchange(current_write_queue, std::move(queue)))
{
}

Write_queue_scope::~Write_queue_scope()
{
    current_write_queue = std::move(outer_);
}

Write_deadline::Write_deadline()
    : at_(std::chrono::steady_clock::now() + in_place_write_deadline), queue_(current_write_queue)
{
}

std::chrono::steady_clock::time_point Write_deadline::wait_until() const
{
    return queue_ ? std::min(at_, queue_->wait_deadline()) : at_;
}

std::string failure_reason(const Replace_file_failure& failure)
{
    if (failure.step == Replace_file_failure::Step::Not_regular)
        return "not a regular file";
    if (failure.step == Replace_file_failure::Step::Timed_out)
        return "the write timed out after " + std::to_string(in_place_write_deadline.count()) + " s";
    return std::strerror(failure.error);
}

std::optional<Replace_file_failure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                                 Replaced_mode mode, Special_target special)
{
    return replace_file(target, bytes, mode, special, Write_deadline());
}

std::optional<Replace_file_failure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                                 Replaced_mode mode, Special_target special,
                                                 const Write_deadline& deadline)
{
    using Step = Replace_file_failure::Step;
    if (deadline.spent())
        return Replace_file_failure{Step::Timed_out, ETIMEDOUT};
    // A link to a special target stands for that target; a link to a
    // regular file or to nothing is replaced itself by the rename.
    struct stat found = {};
    if (::lstat(target.c_str(), &found) == 0)
    {
        const bool link = S_ISLNK(found.st_mode);
        struct stat named = found;
        if (link && ::stat(target.c_str(), &named) != 0)
            named.st_mode = 0;
        if (is_special(named.st_mode))
        {
            // Refused on what the name leads to, without opening it (a
            // device's open may act); whatever takes its place meanwhile,
            // the rename below could only replace the name, never write
            // into the special file.
            if (special == Special_target::Refuse)
                return Replace_file_failure{Step::Not_regular, 0};
            if (auto written = write_in_place(target, bytes, link, deadline); written.done)
                return written.failure;
        }
    }
    // mkstemp makes an owner-only file with O_EXCL: never one that someone
    // else placed there, nor through a link.
    const std::string pattern =
        (target.parent_path() / (temporary_prefix(target) + std::string(temporary_suffix_length, 'X')))
            .string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0)
        return failure(Step::Create, std::string());
    const std::string temporary = name.data();

    struct stat existing = {};
    if (mode != Replaced_mode::Owner_only && ::stat(target.c_str(), &existing) == 0 &&
        S_ISREG(existing.st_mode))
        ::fchmod(descriptor, existing.st_mode & 07777);
    else if (mode == Replaced_mode::Keep_existing_or_umask)
        ::fchmod(descriptor, 0666 & ~current_umask());

    // A file whose data did not reach the disk must not replace the old one.
    if (!write_all(descriptor, bytes) || ::fsync(descriptor) != 0)
    {
        const auto result = failure(Step::Write, std::string());
        ::close(descriptor);
        ::unlink(temporary.c_str());
        return result;
    }
    if (::close(descriptor) != 0)
        return failure(Step::Write, temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return failure(Step::Replace, temporary);
    sync_folder(target.parent_path());
    return std::nullopt;
}

std::size_t remove_replacement_leftovers(const std::filesystem::path& target)
{
    namespace fs = std::filesystem;
    const std::string prefixes[] = {temporary_prefix(target), earlier_temporary_prefix(target)};
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    {
        const std::string name = entry->path().filename().string();
        const auto leftover = [&](const std::string& prefix)
        {
            return name.size() == prefix.size() + temporary_suffix_length &&
                   name.compare(0, prefix.size(), prefix) == 0;
        };
        if (!leftover(prefixes[0]) && !leftover(prefixes[1]))
            continue;
        std::error_code ignored;
        // Never through a link: only the leftover itself goes.
        if (entry->symlink_status(ignored).type() == fs::file_type::regular &&
            fs::remove(entry->path(), ignored))
            ++removed;
    }
    return removed;
}

} // namespace keldo::util
