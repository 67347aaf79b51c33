// How the writers of a Recording Location create their files: each name
// exclusively, a set of names under one stem, a later writer of a taken name
// under names of its own; and no writer that creates its files otherwise.
#include "keldo/util/rec/recording_file_claim.h"
#include "keldo/util/rec/recording_file_names.h"

#include "support/data/recording_files.h"
#include "support/file_text.h"
#include "support/source_tree.h"
#include "support/special_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>

namespace keldo::test
{
namespace
{
namespace fs = std::filesystem;
using util::rec::create_recording_files;
using util::rec::Created_files;
using util::rec::Name_choice;

const std::string stamp = "20270101T000000";

const std::vector<util::rec::File_name> data_and_index{util::rec::with_data_extension,
                                                       util::rec::with_index_extension};
const std::vector<util::rec::File_name> digest{[](const fs::path& stem) {
    return util::rec::with_hash_extension(util::rec::with_data_extension(stem));
}};

// The stem that a writer with the choice takes for a data file and its
// index (and a digest file later); empty when it takes none.
std::string take_pair(const fs::path& folder, Name_choice& choice, const std::string& wanted = "cam")
{
    auto created = create_recording_files(folder / wanted, data_and_index, digest, stamp, choice);
    const auto* files = std::get_if<Created_files>(&created);
    if (!files)
        return {};
    EXPECT_EQ(files->files.size(), 2u);
    return files->stem.filename().string();
}

std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(Recording_file_claim, what_is_at_a_name_of_the_set_is_passed_over_and_left_as_it_is)
{
    struct Case
    {
        const char* name;
        // Where the thing is put: a name of the set, or of a later file.
        const char* at;
        Target_kind kind;
    };
    const Case cases[] = {
        {"another writer's data file", "cam.dat", Target_kind::regular},
        {"another writer's index", "cam.idx", Target_kind::regular},
        {"another writer's digest file", "cam.dat.sha256", Target_kind::regular},
        {"a FIFO", "cam.dat", Target_kind::fifo},
        {"a FIFO where the index goes", "cam.idx", Target_kind::fifo},
        {"a socket", "cam.dat", Target_kind::socket},
        {"a device", "cam.dat", Target_kind::device},
        {"a link to a file", "cam.dat", Target_kind::link_to_regular},
        {"a link to a FIFO", "cam.idx", Target_kind::link_to_fifo},
        {"a link to nothing", "cam.dat", Target_kind::link_to_missing},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        Temporary_folder folder;
        Prepared_target target(folder.path(), test.kind, test.at);
        if (!target.available())
            continue;
        const auto before = names_in(folder.path());
        Name_choice choice;
        EXPECT_EQ(take_pair(folder.path(), choice), "cam_" + stamp);
        EXPECT_EQ(choice.candidate, 1u);
        EXPECT_EQ(choice.stamp, stamp);
        // Only the set's own files are new, and empty; what was there stays.
        auto after = names_in(folder.path());
        EXPECT_EQ(after.erase("cam_" + stamp + ".dat") + after.erase("cam_" + stamp + ".idx"), 2u);
        EXPECT_EQ(after, before);
        EXPECT_EQ(fs::file_size(folder.path() / ("cam_" + stamp + ".dat")), 0u);
        EXPECT_TRUE(target.untouched());
        if (test.kind == Target_kind::regular || test.kind == Target_kind::link_to_regular)
        {
            EXPECT_EQ(read_file(target.path()), "old");
        }
    }
    // Nothing there: the names asked for.
    Temporary_folder folder;
    Name_choice choice;
    EXPECT_EQ(take_pair(folder.path(), choice), "cam");
    EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"cam.dat", "cam.idx"}));
    EXPECT_EQ(choice.candidate, 0u);
    EXPECT_EQ(choice.stamp, "");
}

TEST(Recording_file_claim, later_writers_take_numbered_names_and_each_keeps_its_own)
{
    Temporary_folder folder;
    const fs::path first = folder.path() / "first";
    const fs::path second = folder.path() / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    Name_choice a, b, c, d;
    EXPECT_EQ(take_pair(first, a), "cam");
    EXPECT_EQ(take_pair(first, b), "cam_" + stamp);
    EXPECT_EQ(take_pair(first, c), "cam_" + stamp + "_1");
    // A stem that ends with the stamp goes on with the numbers.
    EXPECT_EQ(take_pair(first, d, "cam_" + stamp), "cam_" + stamp + "_2");
    // In the next folder each keeps its names, the free plain name too.
    EXPECT_EQ(take_pair(second, c), "cam_" + stamp + "_1");
    EXPECT_EQ(take_pair(second, b), "cam_" + stamp);
    EXPECT_EQ(take_pair(second, a), "cam");
    // And its stamp, whatever stamp the next files are offered.
    auto created = create_recording_files(folder.path() / "cam", data_and_index, {}, "20300101T000000", b);
    ASSERT_TRUE(std::holds_alternative<Created_files>(created));
    EXPECT_EQ(std::get<Created_files>(created).stem.filename(), "cam_" + stamp);

    // One file: the stamp after the name without its last extension.
    Name_choice image;
    fs::create_directories(folder.path() / "images");
    write_text(folder.path() / "images" / "0001_cam_RGB24.png", "old");
    auto picture =
        util::rec::create_recording_file(folder.path() / "images" / "0001_cam_RGB24.png", stamp, image);
    ASSERT_TRUE(std::holds_alternative<util::rec::Created_file>(picture));
    EXPECT_EQ(std::get<util::rec::Created_file>(picture).path.filename(), "0001_cam_RGB24_" + stamp + ".png");

    // A folder that is not there is no name taken: the failure, nothing made.
    Name_choice missing;
    auto failed =
        create_recording_files(folder.path() / "missing" / "cam", data_and_index, {}, stamp, missing);
    ASSERT_TRUE(std::holds_alternative<util::File_read_failure>(failed));
    EXPECT_EQ(std::get<util::File_read_failure>(failed).kind, util::File_read_failure::Kind::Missing);
    EXPECT_EQ(missing.candidate, 0u);

    EXPECT_EQ(util::rec::name_stamp(1798761600000000ull + 999999), stamp);
    EXPECT_EQ(util::rec::name_stamp(*stamped_message("cam", 1798765200000000ull)), "20270101T010000");
}

TEST(Recording_file_claim, writers_that_ask_for_one_name_at_once_each_get_names_of_their_own)
{
    constexpr int writers = 8;
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        Temporary_folder folder;
        std::atomic<int> waiting{writers};
        std::vector<std::string> stems(writers);
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w)
            threads.emplace_back(
                [&, w]
                {
                    Name_choice choice;
                    --waiting;
                    while (waiting.load() > 0)
                        std::this_thread::yield();
                    stems[w] = take_pair(folder.path(), choice);
                });
        for (auto& thread : threads)
            thread.join();
        std::set<std::string> distinct(stems.begin(), stems.end());
        EXPECT_EQ(distinct.size(), static_cast<std::size_t>(writers)) << testing::PrintToString(stems);
        EXPECT_TRUE(distinct.count("cam"));
        EXPECT_EQ(names_in(folder.path()).size(), 2u * writers);
    }
}

// The writers of recordings (the file writers' node and files, the Image
// Writer and its meta file) create every file through the claim; a file
// opened for writing otherwise, in their folders, is a bypass. The readers'
// cache beside a recording is the readers' own file.
TEST(Recording_file_claim, no_writer_of_a_recording_creates_its_files_otherwise)
{
    const std::regex writing(
        R"(Regular_file_access::(Write|Append|Read_write|Create)\b|ios(_base)?::(out|app|trunc)\b|)"
        R"(util::replace_file\b|copy_file\b|\bO_(WRONLY|RDWR|CREAT)\b)");
    const auto bypasses = source_lines_matching(
        source_root(__FILE__), {"sdk/src/keldo/util/rec", "plugins/diskio", "extensions/diskio"}, writing,
        [](const std::string& file, const std::string& code)
        {
            return file == "sdk/src/keldo/util/rec/recording_file_claim.cpp" ||
                   (file == "sdk/src/keldo/util/rec/recording_file_info.cpp" &&
                    code.find("with_cache_extension") != std::string::npos);
        });
    EXPECT_TRUE(bypasses.empty()) << testing::PrintToString(bypasses);
    for (const char* line :
         {"util::open_regular_file(path, util::Regular_file_access::Write);",
          "util::Regular_file_stream file{path, std::ios::out | std::ios::binary};",
          "::open(path.c_str(), O_WRONLY | O_CREAT, 0666);", "util::replace_file(path, bytes);"})
        EXPECT_TRUE(std::regex_search(line, writing)) << line;
}

} // namespace
} // namespace keldo::test
