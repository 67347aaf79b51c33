// The RTSP receiver's CPU time per received access unit of a 1080p30 H.264
// stream from the python3-gi loopback camera, next to gst-launch-1.0's
// rtspsrc latency=0 ! rtph264depay ! h264parse on the same mount. The
// receiver runs in this process with a callback that counts the container
// messages it is handed; the reference is a child process that ends after
// the same number of units (frames; the receiver's samples that hold only
// the parameter sets its depayloader repeats, without a time of their own,
// are counted apart).
// The sides take turns over several rounds; the
// figure is the ratio of the medians of CPU time per unit (target at most
// 1.5), printed with both sides' CPU and wall time. Lost samples are
// counted against what the camera sent: a probe on the depayloader's input
// reads the RTP sequence numbers (packets lost on the way) and timestamps
// (one per frame, 3000 apart at 90 kHz and 30 frames a second), so the
// frames the camera sent between the first and the last that arrived, the
// frames that arrived, and the samples the callback received are set side
// by side. The largest gap between presentation times is printed too: the
// jitter buffer stamps frames by their arrival, so on a loaded machine a
// late frame shows as a gap there though none is lost.
#include "keldo/ext/gst/rtsp/client/gst_rtsp_client.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include <gst/rtp/gstrtpbuffer.h>

#include "../tests/support/peers/free_port.h"
#include "../tests/support/service/service_process.h"
#include "../tests/support/temporary_folder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

// RTP frame spacing of a 30 frames a second stream at 90 kHz.
constexpr std::uint32_t rtp_ticks_per_frame = 3000;

// What reached the depayloader, counted on its input on the streaming
// thread that also hands the samples to the callback.
struct Arrivals
{
    std::mutex mutex;
    bool started = false;
    std::uint16_t last_sequence = 0;
    std::uint32_t first_timestamp = 0;
    std::uint32_t last_timestamp = 0;
    std::uint64_t packets = 0;
    std::uint64_t packets_lost = 0;
    std::uint64_t frames = 0;

    void add(std::uint16_t sequence, std::uint32_t timestamp)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++packets;
        if (!started)
        {
            started = true;
            first_timestamp = last_timestamp = timestamp;
            last_sequence = sequence;
            frames = 1;
            return;
        }
        // A packet behind the last one (reordered or repeated) loses nothing.
        const auto ahead = static_cast<std::uint16_t>(sequence - last_sequence);
        if (ahead == 0 || ahead >= 0x8000)
            return;
        packets_lost += ahead - 1u;
        last_sequence = sequence;
        if (timestamp != last_timestamp)
        {
            ++frames;
            last_timestamp = timestamp;
        }
    }
};

// The counts at the moment the callback received its last sample.
struct Count
{
    std::uint64_t sent = 0;
    std::uint64_t arrived = 0;
    std::uint64_t packets = 0;
    std::uint64_t packets_lost = 0;
};

GstPadProbeReturn on_rtp_packet(GstPad*, GstPadProbeInfo* info, gpointer arrivals)
{
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (buffer && gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp))
    {
        static_cast<Arrivals*>(arrivals)->add(gst_rtp_buffer_get_seq(&rtp), gst_rtp_buffer_get_timestamp(&rtp));
        gst_rtp_buffer_unmap(&rtp);
    }
    return GST_PAD_PROBE_OK;
}

void on_element_added(GstBin*, GstBin*, GstElement* element, gpointer arrivals)
{
    gchar* name = gst_element_get_name(element);
    const bool depayloader = name && std::string(name) == "depay";
    g_free(name);
    if (!depayloader)
        return;
    GstPad* sink = gst_element_get_static_pad(element, "sink");
    if (!sink)
        return;
    gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, &on_rtp_packet, arrivals, nullptr);
    gst_object_unref(sink);
}

struct Measure
{
    double cpu = 0;
    double wall = 0;
    int units = 0;
    Count count;
    int header_samples = 0;
    double largest_gap_ms = 0;
    // Frames the camera sent in the window that never became a sample.
    std::int64_t lost() const
    {
        return std::max<std::int64_t>(static_cast<std::int64_t>(count.sent) - units, 0);
    }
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
    Arrivals arrivals;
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
                                   if (count >= units)
                                       return;
                                   // The depayloader puts the parameter sets it repeats
                                   // in samples of their own, without a time or with
                                   // that of the frame they go with: no new frame.
                                   if (time.stamp() == GST_CLOCK_TIME_NONE ||
                                       (!stamps.empty() && time.stamp() == stamps.back()))
                                   {
                                       ++measure.header_samples;
                                       return;
                                   }
                                   stamps.push_back(time.stamp());
                                   if (++count == units)
                                   {
                                       std::lock_guard<std::mutex> counted(arrivals.mutex);
                                       measure.count.arrived = arrivals.frames;
                                       measure.count.packets = arrivals.packets;
                                       measure.count.packets_lost = arrivals.packets_lost;
                                       const std::uint32_t span = arrivals.last_timestamp - arrivals.first_timestamp;
                                       measure.count.sent =
                                           (span + rtp_ticks_per_frame / 2) / rtp_ticks_per_frame + 1;
                                       done.notify_all();
                                   }
                               });
        g_signal_connect(client.pipeline(), "deep-element-added", G_CALLBACK(&on_element_added), &arrivals);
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
        if (last != 0 && stamp > last)
            measure.largest_gap_ms = std::max(measure.largest_gap_ms, static_cast<double>(stamp - last) / 1e6);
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
        fs::path(KELDO_BENCH_SOURCE_DIR) / "../tests/support/component/board_stand_in/rtsp_cameras.py";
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
    std::int64_t lost = 0;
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
            lost += m.units < units ? units - m.units : m.lost();
            report("receiver", round, m, receiver_per_unit);
            std::printf("%-10s %6d frames sent %llu, arrived %llu, samples %d (and %d of parameter sets "
                        "alone), lost %lld; RTP packets %llu, lost %llu; largest gap between presentation "
                        "times %.1f ms\n",
                        "receiver", round, static_cast<unsigned long long>(m.count.sent),
                        static_cast<unsigned long long>(m.count.arrived), m.units, m.header_samples,
                        static_cast<long long>(m.lost()), static_cast<unsigned long long>(m.count.packets),
                        static_cast<unsigned long long>(m.count.packets_lost), m.largest_gap_ms);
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
    std::printf("ratio %.2f (target at most 1.5); samples lost: %lld\n",
                reference > 0 ? receiver / reference : 0.0, static_cast<long long>(lost));
    return 0;
}
