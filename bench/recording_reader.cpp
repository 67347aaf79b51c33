// Throughput of the recording-location reader: `next` over a recording of
// 1 MiB records, next to `cat` reading the same data file into /dev/null.
// Both read from the page cache (the file is read once before the rounds).
// Every round runs each side once, the side going first alternating; the
// figures are the medians of the rounds: records and MB per second of wall
// time, and CPU time per MB (the reader's own process time; cat's as a
// child process), with the ratios of ours to cat's.
//
//     keldo_bench_recording_reader [folder] [records] [rounds]
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/util/rec/recording_location_reader.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_message.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using keldo::util::rec::Recording_message;

// Payload bytes of each record. main divides by the same constant to turn a byte rate into records
// per second, so the two uses must not drift apart.
constexpr std::size_t record_size = 1 << 20;

struct Run
{
    double wall = 0; // seconds
    double cpu = 0;  // seconds
    // Counted by reader_run; stays 0 for cat, which copies bytes and knows no records.
    std::uint64_t records = 0;
};

// User plus system time up to now; callers take the difference of two readings. With
// RUSAGE_CHILDREN a child counts only once it has ended and been waited for.
double cpu_seconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Empties the folder first, so whatever a folder named on the command line held is gone. The node
// is local: main takes the data file's size only after it has gone out of scope here.
void write_recording(const fs::path& folder, std::uint64_t records)
{
    fs::remove_all(folder);
    fs::create_directories(folder / "1");
    // std::nullptr_t stands where a hash type would, so the recording is written without hashing.
    // The name "bench" must match the one given to the reader in reader_run and the bench.dat that
    // main opens.
    auto node =
        std::make_shared<keldo::msg::container::v1::Recording_location_writer_node<std::nullptr_t>>("bench");
    // The node is told of the folder first, then to start, and only then gets records.
    node->on_recording_message(
        std::make_shared<Recording_message>(Recording_message::Directory_created, folder / "1"));
    node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
    for (std::uint64_t i = 0; i < records; ++i)
    {
        auto message = std::make_shared<keldo::pb::container::v1::BaseType>();
        message->set_sourceid("bench");
        auto* coordinate = message->add_coordinates();
        coordinate->set_mytype(keldo::pb::container::v1::coordinates::Coordinate::Time);
        auto* time = coordinate->MutableExtension(keldo::pb::container::v1::coordinates::Time::coordinate);
        time->set_source(keldo::pb::container::v1::coordinates::Time::Grabber);
        time->set_format(keldo::pb::container::v1::coordinates::Time::UtcEpoch);
        // Stamps rise by one per record (1000000, 1000001, ...), so no two records carry the same
        // time.
        time->set_stamp(1000000 + i);
        // The fill byte is the low byte of i, so neighbouring records differ and record 256 is
        // filled with 0 again, like record 0.
        message->add_data()->set_buffer(std::string(record_size, static_cast<char>(i)));
        node->write(std::make_shared<keldo::msg::container::v1::Base_type_safe>(message));
    }
}

// The clock starts before the reader is constructed, so the scan and the opening count as well as
// the calls of next. If open fails, records stays 0 and shows up as such in main's printed count.
Run reader_run(const fs::path& folder)
{
    Run run;
    const double cpu = cpu_seconds(RUSAGE_SELF);
    const auto start = Clock::now();
    keldo::util::rec::Recording_location_reader reader(folder, std::nullopt, "bench");
    reader.scan();
    if (reader.open())
        while (auto message = reader.next())
            ++run.records;
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpu = cpu_seconds(RUSAGE_SELF) - cpu;
    return run;
}

// Wall time covers the fork, the exec and cat's whole life, its start-up included.
Run cat_run(const fs::path& data)
{
    Run run;
    const double cpu = cpu_seconds(RUSAGE_CHILDREN);
    // What stdout holds would be written again by the child.
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0)
    {
        // Only the child's stdout is redirected. Both failure paths leave by _exit, which skips
        // the exit handlers and stdio buffers inherited from the parent, and 127 makes the parent
        // report the failure.
        if (!std::freopen("/dev/null", "w", stdout))
            ::_exit(127);
        ::execlp("cat", "cat", data.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The wait has to come before the second CPU reading, or the child's time would be missing
    // from the difference.
    int status = 0;
    ::waitpid(child, &status, 0);
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "cat failed\n");
    return run;
}

// Takes a copy, so sorting leaves the caller's round order alone. Needs at least one value: {3, 1,
// 2} gives 2, {4, 1, 2, 3} gives 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}
} // namespace

int main(int argc, char** argv)
{
    const fs::path folder = argc > 1
                                ? fs::path(argv[1])
                                : fs::current_path() / ("keldo-bench-reader-" + std::to_string(::getpid()));
    const std::uint64_t records = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 512;
    // At least one round, also when the argument is not a number, so that the medians and the
    // range below have a value to work on.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
    write_recording(folder, records);
    const fs::path data = folder / "1" / "bench.dat";
    // The size of the file, framing and metadata included, not just the payloads; both sides'
    // rates are based on it.
    const double mb = static_cast<double>(fs::file_size(data)) / 1e6;
    std::printf("folder %s, %llu records of 1 MiB (%.0f MB), %d rounds\n", folder.c_str(),
                static_cast<unsigned long long>(records), mb, rounds);
    cat_run(data); // into the page cache
    // This result is dropped too: the pass lets the reader touch its files once before the
    // measured rounds.
    reader_run(folder);

    std::vector<double> our_rate, cat_rate, our_cpu, cat_cpu, rate_ratio, cpu_ratio;
    std::uint64_t played = 0;
    for (int round = 0; round < rounds; ++round)
    {
        Run ours;
        Run theirs;
        if (round % 2 == 0)
        {
            ours = reader_run(folder);
            theirs = cat_run(data);
        }
        else
        {
            theirs = cat_run(data);
            ours = reader_run(folder);
        }
        played = ours.records;
        our_rate.push_back(mb / ours.wall);
        cat_rate.push_back(mb / theirs.wall);
        our_cpu.push_back(ours.cpu / mb);
        cat_cpu.push_back(theirs.cpu / mb);
        // Taken within one round, so a slowdown that hits both sides alike cancels out. If ours
        // takes 0.25 s and cat 0.125 s, the ratio is 0.5.
        rate_ratio.push_back((mb / ours.wall) / (mb / theirs.wall));
        // The other way up from the wall ratio, so above 1 means ours uses less CPU than cat. The
        // lower bound keeps the divisor from being 0.
        cpu_ratio.push_back(theirs.cpu > 0 ? theirs.cpu / std::max(ours.cpu, 1e-9) : 0);
    }
    // Iterators into rate_ratio, which must stay unchanged until they are printed.
    const auto [low, high] = std::minmax_element(rate_ratio.begin(), rate_ratio.end());
    std::printf(
        "recording-location reader next: %.1f records/s, %.1f MB/s, %.3f ms CPU per MB (%llu records)\n",
        median(our_rate) * 1e6 / record_size, median(our_rate), median(our_cpu) * 1e3,
        static_cast<unsigned long long>(played));
    std::printf("reference cat > /dev/null:      %.1f MB/s, %.3f ms CPU per MB\n", median(cat_rate),
                median(cat_cpu) * 1e3);
    std::printf("ratio of wall rates (ours / cat): %.2f (rounds %.2f to %.2f), target at least 0.5\n",
                median(rate_ratio), *low, *high);
    std::printf("ratio of CPU per MB (cat / ours): %.2f\n", median(cpu_ratio));
    // Only the folder made by default is removed; one named by the caller keeps its recording.
    if (argc <= 1)
        fs::remove_all(folder);
    return 0;
}
