#include "keldo/net/descriptor_room.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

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
    return free_descriptors() < reserve;
}

std::string below_reserve_reason(std::size_t reserve)
{
    return "fewer than " + std::to_string(reserve) + " descriptors free";
}

} // namespace keldo::net
