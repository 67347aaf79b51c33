// QuickMic's work on SDL's audio thread per captured buffer of 2048 frames
// (splitting and building one message per output, the sends dropped) for
// "None", "Mono" and "Stereo" with 2 and 4 channels, next to a bare copy of
// the same buffer in the same run. Prints the ratio to the copy and the share
// of the 46.4 ms buffer period (target: below 2 %). Best of three runs.
//
//     keldo_bench_quickmic_callback [buffers per run]
#include "quick_mic_demux.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
using keldo::cmp::plg::audio::quickmic::Demuxing;
using keldo::cmp::plg::audio::quickmic::Quick_mic_demux;
constexpr int runs = 3;
constexpr double period_us = 2048.0 / 44100.0 * 1e6;

template <typename Work> double best_us_per_buffer(int buffers, Work&& work)
{
    double best = 1e300;
    for (int run = 0; run < runs; ++run)
    {
        const auto start = Clock::now();
        for (int i = 0; i < buffers; ++i)
            work();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / buffers;
        best = std::min(best, us);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int buffers = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::printf("QuickMic callback path per buffer of 2048 frames (16-bit), best of %d runs of %d buffers\n",
                runs, buffers);
    std::printf("%-8s %-8s %12s %12s %8s %10s\n", "mode", "channels", "path (us)", "copy (us)", "ratio",
                "of period");
    bool met = true;
    for (const std::uint32_t channels : {2u, 4u})
    {
        std::vector<std::uint8_t> captured(2048u * channels * 2u);
        for (std::size_t i = 0; i < captured.size(); ++i)
            captured[i] = static_cast<std::uint8_t>(i * 31);
        std::vector<std::uint8_t> copy(captured.size());
        const double copy_us =
            best_us_per_buffer(buffers,
                               [&]
                               {
                                   std::memcpy(copy.data(), captured.data(), captured.size());
                                   asm volatile("" : : "r"(copy.data()) : "memory");
                               });
        for (const auto& [name, mode] : {std::pair{"None", Demuxing::none}, std::pair{"Mono", Demuxing::mono},
                                         std::pair{"Stereo", Demuxing::stereo}})
        {
            Quick_mic_demux demux;
            demux.configure(mode, channels, 44100, 65536, {"0"}, "bench");
            std::size_t sent = 0;
            const Quick_mic_demux::Send send = [&](std::unique_ptr<keldo::cmp::Message> message,
                                                   const std::string&) { sent += message != nullptr; };
            const double path_us = best_us_per_buffer(
                buffers, [&] { demux.on_buffer(captured.data(), static_cast<int>(captured.size()), send); });
            const double share = path_us / period_us * 100.0;
            met = met && share < 2.0;
            std::printf("%-8s %-8u %12.2f %12.2f %8.1f %9.3f%%\n", name, channels, path_us, copy_us,
                        path_us / std::max(copy_us, 1e-3), share);
        }
    }
    std::printf("target below 2 %% of the %.1f ms period: %s\n", period_us / 1000.0, met ? "met" : "NOT met");
    return 0;
}
