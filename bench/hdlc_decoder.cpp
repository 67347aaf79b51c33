// The HDLC decoder over a frame that has not ended yet, fed in reads of 255
// bytes as the serial port delivers them: a 4 MiB frame against a 1 MiB one.
// A decoder that resumes its scan takes about four times as long for four
// times the bytes; one that rescans the frame from its start at every read
// takes about sixteen times. Prints both times and their ratio (linear: at
// most 5). Each size is the median of five runs.
#include "keldo/ptc/kld/hdlc_transcoder.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace
{

constexpr std::size_t read_size = 255;

// Seconds to receive one unfinished frame of the size: an opening flag,
// address and control, then payload bytes without a flag.
double decode_seconds(std::size_t frame_size)
{
    std::vector<char> frame(frame_size, 0x41);
    frame[0] = 0x7E;
    frame[1] = 0x02;
    frame[2] = 0x10;
    keldo::ptc::kld::Hdlc_transcoder transcoder;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < frame.size(); i += read_size)
        transcoder.receive(frame.data() + i, std::min(read_size, frame.size() - i));
    const auto end = std::chrono::steady_clock::now();
    if (transcoder.buffered() != frame_size)
        std::fprintf(stderr, "the frame was not kept whole (%zu of %zu bytes)\n", transcoder.buffered(),
                     frame_size);
    return std::chrono::duration<double>(end - start).count();
}

double median_seconds(std::size_t frame_size)
{
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i)
        runs.push_back(decode_seconds(frame_size));
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

} // namespace

int main()
{
    constexpr std::size_t mebibyte = 1024 * 1024;
    const double small = median_seconds(mebibyte);
    const double large = median_seconds(4 * mebibyte);
    std::printf("HDLC decoder, unfinished frame in %zu-byte reads:\n", read_size);
    std::printf("  1 MiB (reference): %.4f s\n", small);
    std::printf("  4 MiB:             %.4f s\n", large);
    std::printf("  ratio 4 MiB / 1 MiB: %.2f (linear: at most 5)\n", large / small);
    return 0;
}
