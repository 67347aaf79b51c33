// The load of the machine's processors, per processor and in total.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace keldo::ext::hwmon
{

struct Processor_usage
{
    std::string label;
    // Percent, 0 to 100.
    double percentage = 0.0;
};

struct CPU_usage
{
    std::vector<Processor_usage> processors;
    // Percent, 0 to 100.
    double total = 0.0;
};

class CPU_monitor_base
{
  public:
    virtual ~CPU_monitor_base() = default;

    // Waits for the time step (when above 0) and reports nothing.
    virtual CPU_usage measure(double time_step);
};

// The kernel's cumulative time counters of one processor line of /proc/stat
// ("cpu" for the total, "cpuN" for processor N), in clock ticks.
struct Processor_times
{
    std::string label;
    std::uint64_t busy = 0;
    std::uint64_t idle = 0;
};

// The processor lines of a /proc/stat text, the total first. A text without a
// total line, or a processor line whose counters are not numbers, throws a
// text (std::string).
std::vector<Processor_times> parse_processor_times(const std::string& stat_text);

// The load between two readings of the same processors: the share of the
// elapsed ticks that were not idle. Processors are labelled by their number;
// a processor without elapsed ticks counts 0.
CPU_usage usage_between(const std::vector<Processor_times>& before,
                        const std::vector<Processor_times>& after);

// Reads /proc/stat twice, the time step apart (at once for a step of 0 or
// below, which then reports the load since boot). A file that cannot be read
// throws a text (std::string).
class CPU_monitor_linux : public CPU_monitor_base
{
  public:
    explicit CPU_monitor_linux(std::filesystem::path stat_file = "/proc/stat");

    CPU_usage measure(double time_step) override;

  private:
    std::vector<Processor_times> read() const;

    std::filesystem::path stat_file_;
};

} // namespace keldo::ext::hwmon
