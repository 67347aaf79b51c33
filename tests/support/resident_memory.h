// The test process's resident memory, for tests of what a peer can make it hold.
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

namespace keldo::test
{

// Under AddressSanitizer freed memory waits in its quarantine, so the resident
// size says little about what the code holds: tests check their bounds on it
// in the other builds only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool resident_memory_tells = false;
#else
constexpr bool resident_memory_tells = true;
#endif

namespace detail
{
// A "Vm…:  123 kB" line of /proc/<pid>/status, in bytes; 0 when missing.
inline std::size_t status_bytes(const std::string& key, const std::string& pid = "self")
{
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind(key + ":", 0) != 0)
            continue;
        std::istringstream fields(line.substr(key.size() + 1));
        std::size_t kilobytes = 0;
        fields >> kilobytes;
        return kilobytes * 1024;
    }
    return 0;
}
} // namespace detail

inline std::size_t resident_bytes(const std::string& pid = "self")
{
    return detail::status_bytes("VmRSS", pid);
}

// The highest resident size since the last reset_peak_resident.
inline std::size_t peak_resident_bytes(const std::string& pid = "self")
{
    return detail::status_bytes("VmHWM", pid);
}

// Starts the peak anew at the current resident size.
inline bool reset_peak_resident(const std::string& pid = "self")
{
    std::ofstream clear("/proc/" + pid + "/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

} // namespace keldo::test
