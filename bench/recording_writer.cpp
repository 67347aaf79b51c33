// Throughput of the recording writers. The file writer writes 1 MiB and
// 10 KiB messages next to dd writing blocks of the same size into the same
// folder; the SHA-256 file writer is set beside `openssl speed -evp sha256`
// on the same block size. Each side runs three times, the best run counts.
//
//     keldo_bench_recording_writer [folder] [MiB per run]
#include "keldo/ext/openssl/crypto/sha256.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_message.h"

#include "openssl_speed.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using keldo::util::rec::Recording_message;

constexpr int runs = 3;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes per second of the best of the runs.
template <typename Run> double best_rate(std::uint64_t bytes, Run run)
{
    double best = 0;
    for (int i = 0; i < runs; ++i)
        best = std::max(best, bytes / run());
    return best;
}

template <typename Hash> double writer_seconds(const fs::path& folder, std::size_t block, std::uint64_t count)
{
    fs::remove_all(folder / "w");
    fs::create_directories(folder / "w");
    auto message = std::make_shared<keldo::pb::container::v1::BaseType>();
    message->set_sourceid("bench");
    message->add_data()->set_buffer(std::string(block, 'k'));
    const auto safe = std::make_shared<keldo::msg::container::v1::Base_type_safe>(message);

    const auto start = Clock::now();
    {
        auto node =
            std::make_shared<keldo::msg::container::v1::Recording_location_writer_node<Hash>>("bench");
        node->on_recording_message(
            std::make_shared<Recording_message>(Recording_message::Directory_created, folder / "w"));
        node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
        for (std::uint64_t i = 0; i < count; ++i)
            node->write(safe);
    }
    return seconds_since(start);
}

double dd_seconds(const fs::path& folder, std::size_t block, std::uint64_t count)
{
    const fs::path file = folder / "dd.bin";
    fs::remove(file);
    const std::string command = "dd if=/dev/zero of='" + file.string() + "' bs=" + std::to_string(block) +
                                " count=" + std::to_string(count) + " status=none";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "dd failed: %s\n", command.c_str());
    return seconds_since(start);
}

void compare_with_dd(const fs::path& folder, std::size_t block, std::uint64_t total)
{
    const std::uint64_t count = total / block;
    const std::uint64_t bytes = count * block;
    const double writer =
        best_rate(bytes, [&] { return writer_seconds<std::nullptr_t>(folder, block, count); });
    const double dd = best_rate(bytes, [&] { return dd_seconds(folder, block, count); });
    std::printf("file writer %7zu B messages: %8.1f MB/s   dd bs=%zu: %8.1f MB/s   ratio %.2f\n", block,
                writer / 1e6, block, dd / 1e6, writer / dd);
}
} // namespace

int main(int argc, char** argv)
{
    const fs::path folder =
        argc > 1 ? fs::path(argv[1])
                 : fs::current_path() / ("keldo-bench-recording-" + std::to_string(::getpid()));
    const std::uint64_t total = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 512) * 1024 * 1024;
    fs::create_directories(folder);
    std::printf("folder %s, %llu MiB per run, best of %d runs\n", folder.c_str(),
                static_cast<unsigned long long>(total >> 20), runs);

    compare_with_dd(folder, 1 << 20, total);
    compare_with_dd(folder, 10 * 1024, total / 2);

    const std::size_t block = 1 << 20;
    const std::uint64_t count = total / block;
    const double hashed =
        best_rate(count * block,
                  [&] { return writer_seconds<keldo::ext::openssl::crypto::Sha256>(folder, block, count); });
    const double openssl = keldo::bench::openssl_speed_rate("sha256", "sha256", block);
    std::printf(
        "SHA-256 file writer %zu B messages: %8.1f MB/s   openssl speed -evp sha256 -bytes %zu: %8.1f MB/s   "
        "ratio %.2f\n",
        block, hashed / 1e6, block, openssl / 1e6, openssl > 0 ? hashed / openssl : 0.0);

    if (argc <= 1)
        fs::remove_all(folder);
    return 0;
}
