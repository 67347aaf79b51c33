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
// Next to each file writer figure stands what the file format itself allows:
// a bare loop that makes the writer's two system calls per record (one
// gathering write of the record, its 4-byte length first, then one write of
// its index entry, each at its file's end) with the same bytes, in the same
// folder and round, and nothing else. Its ratio to dd is the ceiling of the
// writer's, and it is the reference of the file writer's targets: at least
// 0.95 of its throughput, and at most 1.1 x its CPU time per MB.
//
// The SHA-256 file writer's targets: at least 0.9 of openssl's throughput
// (on a quiet machine), and at most 1.1 x the sum of openssl's CPU per MB
// and the bare loop's. Every side's CPU time is its process's (user plus
// system), dd's and openssl's as waited-for children.
//
//     keldo_bench_recording_writer [folder] [MiB per run] [rounds] [block bytes [sync|nosync]]
//
// With a block size, only the file writer's comparisons at that size run
// (both with and without fdatasync unless one is named), for profiling one
// case; the MiB per run are then those of that case.
#include "keldo/ext/openssl/crypto/sha256.h"
#include "keldo/pb/container/index_entry.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/IndexEntry.pb.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_message.h"

#include "cpu_cost.h"
#include "openssl_speed.h"

#include <google/protobuf/io/coded_stream.h>

#include <fcntl.h>
#include <sys/uio.h>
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
using keldo::bench::Sample;
using keldo::util::rec::Recording_message;

double megabytes(std::size_t block, std::uint64_t count)
{
    return static_cast<double>(block) * static_cast<double>(count) / 1e6;
}

void sync_file(const fs::path& file)
{
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0 || ::fdatasync(descriptor) != 0)
        std::fprintf(stderr, "could not sync %s\n", file.c_str());
    if (descriptor >= 0)
        ::close(descriptor);
}

std::shared_ptr<keldo::pb::container::v1::BaseType> bench_message(std::size_t block)
{
    auto message = std::make_shared<keldo::pb::container::v1::BaseType>();
    message->set_sourceid("bench");
    message->add_data()->set_buffer(std::string(block, 'k'));
    return message;
}

template <typename Hash>
Sample writer_run(const fs::path& folder, std::size_t block, std::uint64_t count, bool sync)
{
    fs::remove_all(folder / "w");
    fs::create_directories(folder / "w");
    const auto message = bench_message(block);
    const auto safe = std::make_shared<keldo::msg::container::v1::Base_type_safe>(message);

    const auto before = keldo::bench::self_usage();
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
    // Removed once the clock has stopped, as every side's files are, so that
    // none is left in the page cache while another side runs, and none is
    // removed just before its own side's clock starts.
    const auto after = keldo::bench::self_usage();
    fs::remove_all(folder / "w");
    return keldo::bench::between(before, after, megabytes(block, count));
}

// The writer's system calls and bytes per record without the writer: the
// record and its index entry are made once, before the clock starts.
Sample bare_run(const fs::path& folder, std::size_t block, std::uint64_t count, bool sync)
{
    fs::remove_all(folder / "b");
    fs::create_directories(folder / "b");
    const auto message = bench_message(block);
    const std::string record = message->SerializeAsString();
    const auto n = static_cast<std::uint32_t>(record.size());
    unsigned char length[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                               static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    keldo::pb::container::v1::IndexEntry entry;
    // An entry from the middle of the file, whose offset takes as many bytes
    // as most of the writer's do.
    keldo::pb::container::fill_index_entry(*message, count / 2 * (sizeof length + record.size()),
                                           record.size(), entry);
    const std::string entry_bytes = entry.SerializeAsString();
    std::uint8_t entry_length[5]; // the longest varint32
    const std::uint8_t* const length_end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(
        static_cast<std::uint32_t>(entry_bytes.size()), entry_length);
    std::string index_record(reinterpret_cast<const char*>(entry_length),
                             reinterpret_cast<const char*>(length_end));
    index_record += entry_bytes;
    const iovec pieces[2] = {{length, sizeof length}, {const_cast<char*>(record.data()), record.size()}};

    const auto before = keldo::bench::self_usage();
    const int data =
        ::open((folder / "b" / "bench.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int index =
        ::open((folder / "b" / "bench.idx").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (data < 0 || index < 0)
    {
        std::fprintf(stderr, "could not create the files in %s\n", (folder / "b").c_str());
        std::exit(1);
    }
    off_t data_end = 0;
    off_t index_end = 0;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        if (::pwritev(data, pieces, 2, data_end) != static_cast<ssize_t>(sizeof length + record.size()) ||
            ::pwrite(index, index_record.data(), index_record.size(), index_end) !=
                static_cast<ssize_t>(index_record.size()))
        {
            std::fprintf(stderr, "a bare write failed in %s\n", (folder / "b").c_str());
            std::exit(1);
        }
        data_end += static_cast<off_t>(sizeof length + record.size());
        index_end += static_cast<off_t>(index_record.size());
    }
    ::close(data);
    ::close(index);
    if (sync)
    {
        sync_file(folder / "b" / "bench.dat");
        sync_file(folder / "b" / "bench.idx");
    }
    const auto after = keldo::bench::self_usage();
    fs::remove_all(folder / "b");
    return keldo::bench::between(before, after, megabytes(block, count));
}

Sample dd_run(const fs::path& folder, std::size_t block, std::uint64_t count, bool sync)
{
    const fs::path file = folder / "dd.bin";
    fs::remove(file);
    const std::string command = "dd if=/dev/zero of='" + file.string() + "' bs=" + std::to_string(block) +
                                " count=" + std::to_string(count) + (sync ? " conv=fdatasync" : "") +
                                " status=none";
    const auto before = keldo::bench::children_usage();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "dd failed: %s\n", command.c_str());
    const auto after = keldo::bench::children_usage();
    fs::remove(file);
    return keldo::bench::between(before, after, megabytes(block, count));
}

keldo::bench::Side side(const std::string& name)
{
    return {name, "MB", 1e3, "ms", {}};
}

void compare_with_dd(const fs::path& folder, std::size_t block, std::uint64_t total, bool sync, int rounds)
{
    const std::uint64_t count = total / block;
    const std::string suffix = sync ? ", fdatasync" : "";
    auto writer = side("file writer " + std::to_string(block) + " B messages" + suffix);
    auto bare = side("the format's two writes per record, bare");
    auto dd = side("dd bs=" + std::to_string(block) + (sync ? " conv=fdatasync" : ""));
    for (int round = 0; round < rounds; ++round)
    {
        // The side that goes first changes every round.
        for (int turn = 0; turn < 3; ++turn)
        {
            switch ((round + turn) % 3)
            {
            case 0:
                writer.rounds.push_back(writer_run<std::nullptr_t>(folder, block, count, sync));
                break;
            case 1:
                dd.rounds.push_back(dd_run(folder, block, count, sync));
                break;
            default:
                bare.rounds.push_back(bare_run(folder, block, count, sync));
                break;
            }
        }
    }
    std::printf("\n");
    keldo::bench::print_cpu_figure(writer.name, writer, bare, 1.1);
    dd.print();
    keldo::bench::print_throughput_figure(writer, bare, 0.95);
    keldo::bench::print_throughput_figure(writer, dd, 0);
    keldo::bench::print_throughput_figure(bare, dd, 0);
}

void compare_hashed(const fs::path& folder, std::size_t block, std::uint64_t total, int rounds)
{
    const std::uint64_t count = total / block;
    auto hashed = side("SHA-256 file writer " + std::to_string(block) + " B messages");
    auto openssl = side("openssl speed -elapsed -evp sha256 -bytes " + std::to_string(block));
    auto bare = side("the format's two writes per record, bare");
    for (int round = 0; round < rounds; ++round)
    {
        hashed.rounds.push_back(
            writer_run<keldo::ext::openssl::crypto::Sha256>(folder, block, count, false));
        bare.rounds.push_back(bare_run(folder, block, count, false));
        const auto before = keldo::bench::children_usage();
        const auto run = keldo::bench::openssl_speed_run("sha256", block);
        auto sample = keldo::bench::between(before, keldo::bench::children_usage(), run.bytes / 1e6);
        // openssl's own elapsed time of its hashing, without its start.
        sample.wall = run.seconds;
        openssl.rounds.push_back(sample);
    }
    std::printf("\n");
    keldo::bench::print_cpu_figure(hashed.name, hashed,
                                   keldo::bench::sum_of("openssl + bare loop", openssl, bare), 1.1);
    openssl.print();
    bare.print();
    keldo::bench::print_throughput_figure(hashed, openssl, 0.9);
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

    const std::size_t only_block = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0;
    const std::string only_sync = argc > 5 ? argv[5] : "";
    if (only_block > 0)
    {
        for (const bool sync : {false, true})
            if (only_sync.empty() || only_sync == (sync ? "sync" : "nosync"))
                compare_with_dd(folder, only_block, total, sync, rounds);
    }
    else
    {
        for (const bool sync : {false, true})
        {
            compare_with_dd(folder, 1 << 20, total, sync, rounds);
            compare_with_dd(folder, 10 * 1024, total / 2, sync, rounds);
        }
        compare_hashed(folder, 1 << 20, total, rounds);
    }

    if (argc <= 1)
        fs::remove_all(folder);
    return 0;
}
