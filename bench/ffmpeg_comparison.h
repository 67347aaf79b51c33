// What the FFmpeg benchmarks share: a measure of units of work (frames,
// packets or bytes) with the CPU and wall time they took, the ffmpeg program
// run with "-benchmark" as the reference, and the comparison of both sides
// run in turn over several rounds, as a ratio of the medians of units per
// CPU second.
#pragma once

#include "support/data/ffmpeg_media.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace keldo::bench
{
using Clock = std::chrono::steady_clock;

struct Measure
{
    double units = 0; // frames, packets or bytes
    double cpu_seconds = 0;
    double wall_seconds = 0;
    double rate() const { return cpu_seconds > 0 ? units / cpu_seconds : 0; }
};

inline double process_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// ffmpeg with the arguments; its "-benchmark" line gives the CPU and wall time
// of its work; units is the work it did.
inline Measure run_ffmpeg(const std::string& arguments, double units)
{
    const std::string output =
        keldo::test::ffmpeg::command_bytes("ffmpeg -nostdin -hide_banner -benchmark " + arguments + " 2>&1");
    Measure measure;
    double user = 0, system = 0, real = 0;
    const auto at = output.rfind("bench: utime=");
    if (at == std::string::npos || std::sscanf(output.c_str() + at, "bench: utime=%lfs stime=%lfs rtime=%lfs",
                                               &user, &system, &real) != 3)
    {
        std::fprintf(stderr, "ffmpeg gave no benchmark line:\n%s\n", output.c_str());
        std::exit(1);
    }
    measure.cpu_seconds = user + system;
    measure.wall_seconds = real;
    measure.units = units;
    return measure;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Both sides in turn, the one that goes first changing from round to round;
// gives the ratio of the medians.
inline double compare(const char* title, const char* unit, double target, int rounds,
                      const std::function<Measure()>& keldo, const std::function<Measure()>& reference)
{
    std::vector<Measure> ours, theirs;
    for (int round = 0; round < rounds; ++round)
    {
        if (round % 2 == 0)
        {
            ours.push_back(keldo());
            theirs.push_back(reference());
        }
        else
        {
            theirs.push_back(reference());
            ours.push_back(keldo());
        }
    }
    const auto medians = [](const std::vector<Measure>& measures)
    {
        std::vector<double> rates, cpu, wall;
        for (const auto& m : measures)
        {
            rates.push_back(m.rate());
            cpu.push_back(m.cpu_seconds * 1000.0 / m.units);
            wall.push_back(m.wall_seconds * 1000.0 / m.units);
        }
        return std::vector<double>{median(rates), median(cpu), median(wall)};
    };
    const auto k = medians(ours);
    const auto r = medians(theirs);
    std::printf("%s\n", title);
    std::printf("  rounds (Keldo/ffmpeg, %s per CPU second):", unit);
    for (std::size_t i = 0; i < ours.size(); ++i)
        std::printf(" %.0f/%.0f", ours[i].rate(), theirs[i].rate());
    std::printf("\n");
    std::printf("  Keldo:  %.1f %s/CPU s, %.4f ms CPU and %.4f ms wall per unit (median of %d, %.0f %s)\n",
                k[0], unit, k[1], k[2], rounds, ours.back().units, unit);
    std::printf("  ffmpeg: %.1f %s/CPU s, %.4f ms CPU and %.4f ms wall per unit (median of %d)\n", r[0], unit,
                r[1], r[2], rounds);
    std::printf("  ratio Keldo / ffmpeg: %.2f (target >= %.2f)\n", k[0] / r[0], target);
    // Before any child process (a service, ffmpeg) starts with a copy of the buffer.
    std::fflush(stdout);
    return k[0] / r[0];
}

} // namespace keldo::bench
