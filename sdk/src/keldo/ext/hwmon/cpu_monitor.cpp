/*
 * Turns the kernel's cumulative processor counters into load percentages.
 * CPU_monitor_linux::measure reads the stat file, lets the base class wait, reads again and passes
 * both readings to usage_between, which matches processors by label and divides busy ticks by all
 * elapsed ticks. Nothing is kept between calls, so each measurement blocks its caller for the
 * whole time step.
 */
#include "keldo/ext/hwmon/cpu_monitor.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace keldo::ext::hwmon
{

namespace
{

// Throws a std::string, which a handler for std::exception does not catch.
[[noreturn]] void fail(const std::string& text)
{
    // The status grabber reports a thrown text after its prefix.
    throw text + "\n";
}

double share(std::uint64_t busy, std::uint64_t idle)
{
    const std::uint64_t elapsed = busy + idle;
    return elapsed == 0 ? 0.0 : 100.0 * static_cast<double>(busy) / static_cast<double>(elapsed);
}

// A counter that went backwards (a processor taken offline and back) counts as no time.
std::uint64_t elapsed(std::uint64_t before, std::uint64_t after)
{
    return after > before ? after - before : 0;
}

} // namespace

CPU_usage CPU_monitor_base::measure(double time_step)
{
    if (time_step > 0.0)
        std::this_thread::sleep_until(
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(time_step)));
    return {};
}

std::vector<Processor_times> parse_processor_times(const std::string& stat_text)
{
    std::vector<Processor_times> result;
    std::istringstream lines(stat_text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.compare(0, 3, "cpu") != 0)
            continue;
        std::istringstream fields(line);
        Processor_times times;
        fields >> times.label;
        // user nice system idle iowait irq softirq steal; guest time is
        // already counted in user and nice.
        std::uint64_t counter[8] = {};
        int count = 0;
        while (count < 8 && fields >> counter[count])
            ++count;
        // Four counters are the minimum; later ones that are absent stay 0. Running out of fields
        // sets both fail and eof and is accepted, whereas a field that is not a number sets fail
        // without eof.
        if (count < 4 || (fields.fail() && !fields.eof()))
            fail("Cannot read the processor times of '" + times.label + "' in /proc/stat.");
        // Waiting for I/O counts as idle: "cpu 10 0 5 80 5" gives idle 85 and busy 15.
        times.idle = counter[3] + counter[4];
        times.busy = counter[0] + counter[1] + counter[2] + counter[5] + counter[6] + counter[7];
        // The total goes to the front wherever its line stands, which the check after the loop
        // relies on.
        if (times.label == "cpu")
            result.insert(result.begin(), std::move(times));
        else
            result.push_back(std::move(times));
    }
    if (result.empty() || result.front().label != "cpu")
        fail("No total processor time in /proc/stat.");
    return result;
}

CPU_usage usage_between(const std::vector<Processor_times>& before, const std::vector<Processor_times>& after)
{
    CPU_usage usage;
    for (const Processor_times& now : after)
    {
        // A processor missing from the earlier reading keeps its full counters, so an empty
        // earlier reading yields the load since boot.
        std::uint64_t busy = now.busy;
        std::uint64_t idle = now.idle;
        for (const Processor_times& then : before)
        {
            if (then.label == now.label)
            {
                busy = elapsed(then.busy, now.busy);
                idle = elapsed(then.idle, now.idle);
                break;
            }
        }
        if (now.label == "cpu")
            usage.total = share(busy, idle);
        else
            usage.processors.push_back({now.label.substr(3), share(busy, idle)});
    }
    return usage;
}

CPU_monitor_linux::CPU_monitor_linux(std::filesystem::path stat_file) : stat_file_(std::move(stat_file)) {}

CPU_usage CPU_monitor_linux::measure(double time_step)
{
    const std::vector<Processor_times> before = read();
    if (time_step <= 0.0)
        return usage_between({}, before);
    CPU_monitor_base::measure(time_step);
    return usage_between(before, read());
}

std::vector<Processor_times> CPU_monitor_linux::read() const
{
    std::ifstream file(stat_file_);
    std::ostringstream text;
    // Inserting an empty buffer sets the stream's fail bit, so an empty file is reported as
    // unreadable too.
    if (!(file && text << file.rdbuf()))
        fail("Cannot read " + stat_file_.string() + ".");
    return parse_processor_times(text.str());
}

} // namespace keldo::ext::hwmon
