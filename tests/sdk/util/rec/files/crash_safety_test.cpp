#include "keldo/pb/container/index_entry.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/util/rec/recording_location_reader.h"

#include "support/data/recording_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using keldo::test::data_records;
using keldo::test::index_records;
using keldo::test::read_file;
using keldo::test::subfolders;
using keldo::test::Temporary_folder;
using keldo::util::rec::Recording_location_reader;

// Starts the writer child on the root (the SHA-256 writer when hashed),
// waits until it reports `records` written records, and kills it with SIGKILL.
void write_until_killed(const fs::path& root, unsigned records, bool hashed = false)
{
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        ::execl(KELDO_TEST_WRITER_CHILD, KELDO_TEST_WRITER_CHILD, root.c_str(), hashed ? "sha256" : nullptr,
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    std::FILE* progress = ::fdopen(output[0], "r");
    unsigned long long last = 0;
    unsigned seen = 0;
    while (seen < records && std::fscanf(progress, "%llu", &last) == 1)
        ++seen;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::fclose(progress);
    ASSERT_EQ(seen, records);
    EXPECT_TRUE(WIFSIGNALED(status));
}

// The source ids that the reader plays from the root, in order.
std::vector<std::string> play(const fs::path& root, std::uint64_t& counted)
{
    Recording_location_reader reader(root, std::nullopt, "crash");
    reader.scan();
    counted = reader.message_count();
    std::vector<std::string> ids;
    if (reader.open())
        while (auto message = reader.next())
            ids.push_back(message->sourceid());
    return ids;
}

void expect_every_indexed_record(const fs::path& root, const fs::path& stem)
{
    const auto records = data_records(stem.string() + ".dat");
    const auto entries = index_records(stem.string() + ".idx");
    std::uint64_t counted = 0;
    const auto played = play(root, counted);
    // Every record is played in order, none of them cut off; the index never runs ahead of the data.
    ASSERT_GE(played.size(), entries.size());
    EXPECT_EQ(played.size(), records.size());
    EXPECT_EQ(counted, entries.size());
    for (std::size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], "record" + std::to_string(i));
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ(entries[i].entry.offset(), records[i].offset);
        EXPECT_EQ(keldo::pb::container::index_entry_time(entries[i].entry), i);
    }
}

// Both writers: the SHA-256 writer's large records are written on a thread
// of their own while the caller hashes them, and must be in both files all
// the same once the writer has said so.
TEST(Recording_crash_safety, a_killed_writer_leaves_every_indexed_record_readable)
{
    for (const bool hashed : {false, true})
    {
        SCOPED_TRACE(hashed ? "SHA-256 writer" : "writer");
        Temporary_folder root;
        write_until_killed(root.path(), 60, hashed);
        ASSERT_EQ(subfolders(root.path()).size(), 1u);
        const fs::path stem = subfolders(root.path())[0] / "crash";
        EXPECT_GE(index_records(stem.string() + ".idx").size(), 60u);
        expect_every_indexed_record(root.path(), stem);
    }
}

TEST(Recording_crash_safety, files_cut_anywhere_in_their_last_records_still_scan_and_play)
{
    Temporary_folder source;
    write_until_killed(source.path(), 12);
    const fs::path stem = subfolders(source.path())[0] / "crash";
    const std::string data = read_file(stem.string() + ".dat");
    const std::string index = read_file(stem.string() + ".idx");
    const auto records = data_records(stem.string() + ".dat");
    ASSERT_GE(records.size(), 12u);

    // Cuts inside the length and the payload of a record, with an index cut
    // inside the entry of the record before it: what a crash can leave.
    const std::uint64_t last = records[10].offset;
    for (const std::uint64_t cut :
         {last + 2, last + 4 + records[10].payload.size() / 2, last + 3 + records[10].payload.size()})
    {
        Temporary_folder root;
        fs::create_directories(root.path() / "d");
        const fs::path copy = root.path() / "d" / "crash";
        keldo::test::write_file(copy.string() + ".dat", data.substr(0, cut));
        const auto entries = index_records(stem.string() + ".idx");
        const std::size_t index_end = entries[9].end;
        keldo::test::write_file(copy.string() + ".idx", index.substr(0, index_end - 2));
        SCOPED_TRACE("cut at " + std::to_string(cut));
        expect_every_indexed_record(root.path(), copy);
    }
}

} // namespace
