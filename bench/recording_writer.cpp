// Throughput of the recording writers. The file writer writes 1 MiB and
// 10 KiB messages next to dd writing blocks of the same size into the same
// folder, once as far as the page cache and once until fdatasync has put
// the files on the disk (dd conv=fdatasync; the writer's data and index
// files synced once it has closed them). The SHA-256 file writer is set
// beside the slower of `openssl speed -elapsed -evp sha256` (timed by the
// clock, as the writer is) and dd on the same block size. Every round runs
// each side once, right after one another, and gives its own ratio; the
// figure is the median of the rounds, their range next to it.
//
//     keldo_bench_recording_writer [folder] [MiB per run] [rounds]
#include "keldo/ext/openssl/crypto/sha256.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_message.h"

#include "openssl_speed.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using keldo::util::rec::Recording_message;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void sync_file(const fs::path& file)
{
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0 || ::fdatasync(descriptor) != 0)
        std::fprintf(stderr, "could not sync %s\n", file.c_str());
    if (descriptor >= 0)
        ::close(descriptor);
}

template <typename Hash>
double writer_seconds(const fs::path& folder, std::size_t block, std::uint64_t count, bool sync)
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
    if (sync)
    {
        sync_file(folder / "w" / "bench.dat");
        sync_file(folder / "w" / "bench.idx");
    }
    return seconds_since(start);
}

double dd_seconds(const fs::path& folder, std::size_t block, std::uint64_t count, bool sync)
{
    const fs::path file = folder / "dd.bin";
    fs::remove(file);
    const std::string command = "dd if=/dev/zero of='" + file.string() + "' bs=" + std::to_string(block) +
                                " count=" + std::to_string(count) + (sync ? " conv=fdatasync" : "") +
                                " status=none";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "dd failed: %s\n", command.c_str());
    const double seconds = seconds_since(start);
    fs::remove(file);
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

constexpr double target = 0.9;

void print_figure(const std::string& ours, double our_rate, const std::string& reference,
                  double reference_rate, const std::vector<double>& ratios)
{
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    const double middle = median(ratios);
    std::printf("%s: %.1f MB/s   %s: %.1f MB/s   ratio %.2f (rounds %.2f to %.2f), target %.1f: %s\n",
                ours.c_str(), our_rate / 1e6, reference.c_str(), reference_rate / 1e6, middle, *low, *high,
                target, middle >= target ? "met" : "not met");
    std::fflush(stdout);
}

void compare_with_dd(const fs::path& folder, std::size_t block, std::uint64_t total, bool sync, int rounds)
{
    const std::uint64_t count = total / block;
    const double bytes = static_cast<double>(count * block);
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round)
    {
        // The side that goes first changes every round.
        double writer = 0;
        double dd = 0;
        if (round % 2 == 0)
        {
            writer = bytes / writer_seconds<std::nullptr_t>(folder, block, count, sync);
            dd = bytes / dd_seconds(folder, block, count, sync);
        }
        else
        {
            dd = bytes / dd_seconds(folder, block, count, sync);
            writer = bytes / writer_seconds<std::nullptr_t>(folder, block, count, sync);
        }
        ours.push_back(writer);
        theirs.push_back(dd);
        ratios.push_back(writer / dd);
    }
    const std::string suffix = sync ? ", fdatasync" : "";
    print_figure("file writer " + std::to_string(block) + " B messages" + suffix, median(ours),
                 "dd bs=" + std::to_string(block) + (sync ? " conv=fdatasync" : ""), median(theirs), ratios);
}

void compare_hashed(const fs::path& folder, std::size_t block, std::uint64_t total, int rounds)
{
    const std::uint64_t count = total / block;
    const double bytes = static_cast<double>(count * block);
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> ratios;
    int openssl_slower = 0;
    for (int round = 0; round < rounds; ++round)
    {
        const double hashed =
            bytes / writer_seconds<keldo::ext::openssl::crypto::Sha256>(folder, block, count, false);
        const double dd = bytes / dd_seconds(folder, block, count, false);
        const double openssl = keldo::bench::openssl_speed_rate("sha256", "sha256", block);
        const double reference = openssl > 0 ? std::min(openssl, dd) : dd;
        openssl_slower += openssl > 0 && openssl < dd;
        ours.push_back(hashed);
        theirs.push_back(reference);
        ratios.push_back(hashed / reference);
    }
    print_figure("SHA-256 file writer " + std::to_string(block) + " B messages", median(ours),
                 "slower of openssl speed -elapsed -evp sha256 -bytes " + std::to_string(block) +
                     " and dd (openssl in " + std::to_string(openssl_slower) + " of " +
                     std::to_string(rounds) + " rounds)",
                 median(theirs), ratios);
}
} // namespace

int main(int argc, char** argv)
{
    const fs::path folder =
        argc > 1 ? fs::path(argv[1])
                 : fs::current_path() / ("keldo-bench-recording-" + std::to_string(::getpid()));
    const std::uint64_t total = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 256) * 1024 * 1024;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    fs::create_directories(folder);
    std::printf("folder %s, %llu MiB per run, %d rounds\n", folder.c_str(),
                static_cast<unsigned long long>(total >> 20), rounds);

    for (const bool sync : {false, true})
    {
        compare_with_dd(folder, 1 << 20, total, sync, rounds);
        compare_with_dd(folder, 10 * 1024, total / 2, sync, rounds);
    }
    compare_hashed(folder, 1 << 20, total, rounds);

    if (argc <= 1)
        fs::remove_all(folder);
    else
        fs::remove_all(folder / "w");
    return 0;
}
