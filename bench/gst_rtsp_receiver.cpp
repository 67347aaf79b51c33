// The RTSP receiver's CPU time per received access unit of a 1080p30 H.264
// stream from the python3-gi loopback camera, next to gst-launch-1.0's
// rtspsrc latency=0 ! rtph264depay ! h264parse on the same mount. The
// receiver runs in this process with a callback that counts the container
// messages it is handed; the reference is a child process that ends after
// the same number of units. The sides take turns over several rounds; the
// figure is the ratio of the medians of CPU time per unit (target at most
// 1.5), printed with both sides' CPU and wall time, and whether the
// receiver lost a sample (a gap of more than one and a half frame times in
// its presentation times).
#include "keldo/ext/gst/rtsp/client/gst_rtsp_client.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include "../tests/support/free_port.h"
#include "../tests/support/service_process.h"
#include "../tests/support/temporary_folder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using keldo::ext::gst::rtsp::client::Gst_rtsp_client;
using Clock = std::chrono::steady_clock;

const int rounds = std::getenv("KELDO_BENCH_ROUNDS") ? std::atoi(std::getenv("KELDO_BENCH_ROUNDS")) : 3;
// Five seconds of the stream.
constexpr int units = 150;

struct Measure
{
    double cpu = 0;
    double wall = 0;
    int units = 0;
    bool lost = false;
    double largest_gap_ms = 0;
};

double process_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

Measure receiver_round(const std::string& uri)
{
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
    std::vector<std::uint64_t> stamps;
    stamps.reserve(units * 2);
    Measure measure;
    const double cpu_begin = process_cpu_seconds();
    const auto wall_begin = Clock::now();
    {
        Gst_rtsp_client client("bench", uri, std::nullopt, {}, std::nullopt, "1",
                               [&](const Gst_rtsp_client::Message& message)
                               {
                                   const auto reader = message->read();
                                   const auto& time = reader->data(0).coordinates(1).GetExtension(
                                       keldo::pb::container::v1::coordinates::Time::coordinate);
                                   std::lock_guard<std::mutex> lock(mutex);
                                   stamps.push_back(time.stamp());
                                   if (++count == units)
                                       done.notify_all();
                               });
        client.start();
        std::unique_lock<std::mutex> lock(mutex);
        done.wait_for(lock, std::chrono::seconds(60), [&] { return count >= units; });
        measure.units = count;
        lock.unlock();
        measure.cpu = process_cpu_seconds() - cpu_begin;
        measure.wall = std::chrono::duration<double>(Clock::now() - wall_begin).count();
        client.clear_sample_callback();
    }
    std::uint64_t last = 0;
    for (const std::uint64_t stamp : stamps)
    {
        if (stamp == GST_CLOCK_TIME_NONE)
            continue;
        // 30 frames a second: 33.3 ms apart.
        if (last != 0 && stamp > last)
        {
            measure.largest_gap_ms = std::max(measure.largest_gap_ms, static_cast<double>(stamp - last) / 1e6);
            if (stamp - last > 50000000)
                measure.lost = true;
        }
        last = stamp;
    }
    return measure;
}

Measure reference_round(const std::string& uri)
{
    Measure measure;
    const auto wall_begin = Clock::now();
    const pid_t child = ::fork();
    if (child == 0)
    {
        const std::string location = "location=" + uri;
        const std::string eos_after = "eos-after=" + std::to_string(units);
        ::execlp("gst-launch-1.0", "gst-launch-1.0", "-q", "rtspsrc", location.c_str(), "latency=0", "!",
                 "rtph264depay", "!", "h264parse", "!", "identity", eos_after.c_str(), "!", "fakesink",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    measure.wall = std::chrono::duration<double>(Clock::now() - wall_begin).count();
    measure.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    measure.units = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? units : 0;
    return measure;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main()
{
    gst_init(nullptr, nullptr);
    keldo::test::Temporary_folder folder;
    const int port = keldo::test::free_loopback_port();
    const fs::path script =
        fs::path(KELDO_BENCH_SOURCE_DIR) / "../tests/support/board_stand_in/rtsp_cameras.py";
    keldo::test::Service_process server("/usr/bin/python3", {script.string(), std::to_string(port)},
                                        folder.path());
    if (!server.wait_for_output("ready"))
    {
        std::fprintf(stderr, "the camera did not start:\n%s\n", server.output().c_str());
        return 1;
    }
    const std::string uri = "rtsp://127.0.0.1:" + std::to_string(port) + "/hd";
    std::vector<double> receiver_per_unit;
    std::vector<double> reference_per_unit;
    bool lost = false;
    std::printf("%-10s %6s %10s %9s %8s %13s\n", "side", "round", "CPU s", "wall s", "units", "CPU us/unit");
    const auto report = [](const char* side, int round, const Measure& m, std::vector<double>& per_unit)
    {
        const double us = m.units > 0 ? m.cpu * 1e6 / m.units : 0;
        per_unit.push_back(us);
        std::printf("%-10s %6d %10.3f %9.2f %8d %13.1f\n", side, round, m.cpu, m.wall, m.units, us);
    };
    for (int round = 0; round < rounds; ++round)
    {
        const auto ours = [&]
        {
            const Measure m = receiver_round(uri);
            lost |= m.lost || m.units < units;
            report("receiver", round, m, receiver_per_unit);
            std::printf("%-10s %6d largest gap between presentation times %.1f ms\n", "receiver", round,
                        m.largest_gap_ms);
        };
        const auto theirs = [&] { report("reference", round, reference_round(uri), reference_per_unit); };
        // Each side goes first in turn.
        if (round % 2 == 0)
        {
            ours();
            theirs();
        }
        else
        {
            theirs();
            ours();
        }
    }
    const double receiver = median(receiver_per_unit);
    const double reference = median(reference_per_unit);
    std::printf("median CPU per access unit: receiver %.1f us, gst-launch-1.0 %.1f us\n", receiver,
                reference);
    std::printf("ratio %.2f (target at most 1.5); samples lost: %s\n",
                reference > 0 ? receiver / reference : 0.0, lost ? "yes" : "no");
    return 0;
}
