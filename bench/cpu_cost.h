// What a benchmark side costs per unit of work: wall time, process CPU time
// (user plus system), voluntary and involuntary context switches and the
// number of units (messages, requests, frames, bytes), taken before and after
// each run of each side. On a machine shared with other work the wall clock
// mostly measures how long a thread waited for a processor; the CPU time per
// unit is what the code itself spends, and is the figure compared here.
//
// A side in this process is measured with getrusage(RUSAGE_SELF); a
// reference that runs as a child this process waits for (std::system,
// pclose) with getrusage(RUSAGE_CHILDREN); a process of its own that is not
// waited for (the service, an echo peer) through its CPU-time clock and the
// context switches of all its threads in /proc/<pid>/task/*/status.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace keldo::bench
{

// A reading of one process's (or its waited-for children's) counters.
struct Usage
{
    double wall = 0; // seconds of the steady clock
    double cpu = 0;  // seconds, user plus system
    double voluntary = 0;
    double involuntary = 0;
};

inline double steady_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline Usage from_rusage(const rusage& usage)
{
    Usage reading;
    reading.wall = steady_seconds();
    reading.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    reading.voluntary = static_cast<double>(usage.ru_nvcsw);
    reading.involuntary = static_cast<double>(usage.ru_nivcsw);
    return reading;
}

// This process, all its threads.
inline Usage self_usage()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return from_rusage(usage);
}

// The children of this process that have ended and been waited for.
inline Usage children_usage()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return from_rusage(usage);
}

// Another running process, all its threads. Zero CPU when its clock cannot
// be read (the process has gone).
inline Usage process_usage(pid_t pid)
{
    Usage reading;
    reading.wall = steady_seconds();
    clockid_t clock{};
    timespec cpu{};
    if (::clock_getcpuclockid(pid, &clock) == 0 && ::clock_gettime(clock, &cpu) == 0)
        reading.cpu = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error))
    {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
        {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                reading.voluntary += std::stod(line.substr(line.find(':') + 1));
            else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                reading.involuntary += std::stod(line.substr(line.find(':') + 1));
        }
    }
    return reading;
}

// Resident memory of a process in bytes (VmRSS), 0 when it cannot be read.
inline double resident_bytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(line.find(':') + 1)) * 1024.0;
    return 0;
}

// One run of one side.
struct Sample
{
    double wall = 0;
    double cpu = 0;
    double voluntary = 0;
    double involuntary = 0;
    double units = 0;

    double cpu_per_unit() const { return units > 0 ? cpu / units : 0; }
    double wall_per_unit() const { return units > 0 ? wall / units : 0; }
};

inline Sample between(const Usage& before, const Usage& after, double units)
{
    return {after.wall - before.wall, after.cpu - before.cpu, after.voluntary - before.voluntary,
            after.involuntary - before.involuntary, units};
}

// Adds two readings, as of a side made of two processes.
inline Usage operator+(const Usage& a, const Usage& b)
{
    return {std::max(a.wall, b.wall), a.cpu + b.cpu, a.voluntary + b.voluntary, a.involuntary + b.involuntary};
}

inline double median_of(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The runs of one side, one per round.
struct Side
{
    std::string name;
    std::string unit; // "message", "request", "frame", "MB"
    // Seconds per unit are printed in this scale and its name: 1e6 and "us"
    // for microseconds, 1e3 and "ms".
    double scale = 1e6;
    const char* scale_name = "us";
    std::vector<Sample> rounds;

    template <typename Get> std::vector<double> each(Get get) const
    {
        std::vector<double> values;
        for (const Sample& sample : rounds)
            values.push_back(get(sample));
        return values;
    }

    // The side's line: medians over the rounds, the range of CPU per unit.
    void print() const
    {
        const auto cpu = each([](const Sample& s) { return s.cpu_per_unit(); });
        const auto [low, high] = std::minmax_element(cpu.begin(), cpu.end());
        std::printf("  %s: CPU %.3f %s/%s (rounds %.3f to %.3f), wall %.3f %s/%s, run %.2f s wall %.2f s "
                    "CPU, %.0f %ss, context switches %.0f voluntary %.0f involuntary\n",
                    name.c_str(), median_of(cpu) * scale, scale_name, unit.c_str(),
                    rounds.empty() ? 0.0 : *low * scale, rounds.empty() ? 0.0 : *high * scale,
                    median_of(each([](const Sample& s) { return s.wall_per_unit(); })) * scale, scale_name,
                    unit.c_str(), median_of(each([](const Sample& s) { return s.wall; })),
                    median_of(each([](const Sample& s) { return s.cpu; })),
                    median_of(each([](const Sample& s) { return s.units; })), unit.c_str(),
                    median_of(each([](const Sample& s) { return s.voluntary; })),
                    median_of(each([](const Sample& s) { return s.involuntary; })));
    }
};

// A reference whose cost per unit is the sum of two sides' in the same round
// (a hash and a write that a writer does both of).
inline Side sum_of(const std::string& name, const Side& a, const Side& b)
{
    Side sum{name, a.unit, a.scale, a.scale_name, {}};
    for (std::size_t i = 0; i < std::min(a.rounds.size(), b.rounds.size()); ++i)
    {
        const Sample& x = a.rounds[i];
        const Sample& y = b.rounds[i];
        sum.rounds.push_back({x.wall_per_unit() + y.wall_per_unit(), x.cpu_per_unit() + y.cpu_per_unit(),
                              x.voluntary + y.voluntary, x.involuntary + y.involuntary, 1.0});
    }
    return sum;
}

// Prints a target line: the median of `ratios` with their range, the
// target and whether it is met (at most the target, or at least it). A
// target of 0 prints the figure alone.
inline bool print_target(const std::string& what, const std::vector<double>& ratios, double target,
                         bool at_most)
{
    if (ratios.empty())
        return false;
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    const double middle = median_of(ratios);
    if (target <= 0)
    {
        std::printf("  %s: %.3f (rounds %.3f to %.3f), no target\n", what.c_str(), middle, *low, *high);
        std::fflush(stdout);
        return true;
    }
    const bool met = at_most ? middle <= target : middle >= target;
    std::printf("  %s: %.3f (rounds %.3f to %.3f), target %s %.2f: %s\n", what.c_str(), middle, *low, *high,
                at_most ? "at most" : "at least", target, met ? "met" : "NOT met");
    std::fflush(stdout);
    return met;
}

// Both sides' lines and the ratio of their CPU per unit, round by round,
// against a target of at most `target` times the reference's.
inline bool print_cpu_figure(const std::string& title, const Side& ours, const Side& reference, double target)
{
    std::printf("%s\n", title.c_str());
    ours.print();
    reference.print();
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(ours.rounds.size(), reference.rounds.size()); ++i)
        if (reference.rounds[i].cpu_per_unit() > 0)
            ratios.push_back(ours.rounds[i].cpu_per_unit() / reference.rounds[i].cpu_per_unit());
    return print_target("CPU per " + ours.unit + ", " + ours.name + " / " + reference.name, ratios, target,
                        true);
}

// The ratio of the sides' throughput (units per wall second), round by
// round, against a target of at least `target`.
inline bool print_throughput_figure(const Side& ours, const Side& reference, double target)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(ours.rounds.size(), reference.rounds.size()); ++i)
        if (ours.rounds[i].wall_per_unit() > 0)
            ratios.push_back(reference.rounds[i].wall_per_unit() / ours.rounds[i].wall_per_unit());
    return print_target("throughput, " + ours.name + " / " + reference.name, ratios, target, false);
}

} // namespace keldo::bench
