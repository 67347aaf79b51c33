#include "keldo/net/descriptor_room.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>

namespace keldo::net
{

namespace
{

// Open descriptors numbered below the limit, from the process's descriptor
// folder; the folder's own descriptor is not counted. False when the folder
// cannot be read.
bool count_listed(rlim_t limit, std::size_t& open)
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return false;
    const int own = ::dirfd(folder);
    open = 0;
    while (const dirent* entry = ::readdir(folder))
    {
        char* end = nullptr;
        const unsigned long number = std::strtoul(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || static_cast<long>(number) == own)
            continue;
        open += number < limit ? 1 : 0;
    }
    ::closedir(folder);
    return true;
}

// The descriptors open in the process as the kernel counts them for the size
// of the process's descriptor folder (the bits of its table of open files, a
// word for 64 of them, without a look at any descriptor; since Linux 6.2),
// or nothing where the folder tells no size. A descriptor numbered at or
// above the limit is counted too, which the kernel does not count against
// the limit: the figure is never below what the limit holds.
std::optional<std::size_t> counted_open()
{
    struct stat folder
    {
    };
    if (::stat("/proc/self/fd", &folder) != 0 || folder.st_size <= 0)
        return std::nullopt;
    return static_cast<std::size_t>(folder.st_size);
}

// The descriptors free as the folder's listing last told them, at most
// 100 ms ago, less one for each check since that found room (its caller may
// have taken a descriptor for it): a listing costs as many steps as there
// are descriptors, and a peer's connections must not make each accept pay
// that. What closed since is counted when the figure is renewed.
class Listed_room
{
  public:
    std::size_t free_now()
    {
        const auto now = std::chrono::steady_clock::now();
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!listed_ || now - *listed_ >= renewal)
        {
            free_ = free_descriptors();
            listed_ = now;
        }
        return free_;
    }

    // A check found room: its caller may take one of them.
    void taken()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (free_ > 0 && free_ != std::numeric_limits<std::size_t>::max())
            --free_;
    }

  private:
    static constexpr std::chrono::milliseconds renewal{100};
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> listed_;
    std::size_t free_ = 0;
};

Listed_room& listed_room()
{
    static Listed_room room;
    return room;
}

} // namespace

std::size_t free_descriptors()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<std::size_t>::max();
    std::size_t open = 0;
    if (!count_listed(limit.rlim_cur, open))
    {
        // The folder needs a descriptor itself: none left is none free. A
        // process without its folder (no /proc) cannot tell.
        return errno == EMFILE || errno == ENFILE ? 0 : std::numeric_limits<std::size_t>::max();
    }
    return open < limit.rlim_cur ? static_cast<std::size_t>(limit.rlim_cur - open) : 0;
}

bool below_descriptor_reserve(std::size_t reserve)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    // Room by the kernel's count is room: the count never holds fewer than
    // the limit does.
    if (const auto open = counted_open(); open && *open < limit.rlim_cur && limit.rlim_cur - *open >= reserve)
        return false;
    // Near the reserve by that count (or without one): the listing decides.
    auto& room = listed_room();
    if (room.free_now() < reserve)
        return true;
    room.taken();
    return false;
}

std::string below_reserve_reason(std::size_t reserve)
{
    return "fewer than " + std::to_string(reserve) + " descriptors free";
}

} // namespace keldo::net
