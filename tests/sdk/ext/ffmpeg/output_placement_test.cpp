// The files of an output placed in a recording's folder: each tee leg and
// each file that options name (also a leg's) read back in the folder, as the
// overwrite guard, which reads legs as FFmpeg does, finds them there;
// network legs stay as they are; names with a folder of their own, and
// protocols that write local files, are refused. Two writers of the process
// claim outputs in one folder: the second never takes a name that the first
// holds.
#include "keldo/ext/ffmpeg/output_targets.h"

#include "support/temporary_folder.h"

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <variant>

namespace
{
namespace fs = std::filesystem;
namespace fx = keldo::ext::ffmpeg;

TEST(Output_placement, puts_every_file_an_output_names_into_the_folder_and_refuses_names_with_a_folder)
{
    keldo::test::Temporary_folder folder;
    // A case is placed and its planted file found in the folder, or refused.
    const struct
    {
        std::string format, output, options, planted, refusal = {};
    } cases[] = {
        {"tee", "[f=matroska]a.mkv|[f=mpegts]b.ts", "", "b.ts"},
        // Values in FFmpeg's quoting keep their bytes; the leg's file is the folder's.
        {"tee", "[f=mp4:brand=\\'a]b\\:c\\']quoted.mp4", "", "quoted.mp4"},
        {"tee", "[f=segment:segment_list=leg.csv]leg%03d.ts|[f=mpegts]udp://127.0.0.1:9", "", "leg.csv"},
        {"tee", "[f=mpegts]c.ts|[f=tee][f=matroska]nested.mkv", "", "nested.mkv"},
        {"segment", "seg%03d.ts", "segment_list:list.csv", "list.csv"},
        {"segment", "s%d.ts", "segment_header_filename:header.ts", "header.ts"},
        {"image2", "img%03d.jpg", "", "img007.jpg"},
        {"tee", "[f=mpegts]a.ts|[f=mpegts]sub/b.ts", "", "",
         "'sub/b.ts' should not contain a directory path."},
        {"tee", "[f=mpegts]..", "", "", "'..' should not contain a directory path."},
        {"tee", "[f=mpegts]/tmp/b.ts", "", "", "'/tmp/b.ts' should not contain a directory path."},
        {"tee", "[f=mpegts]file:../b.ts", "", "", "'file:../b.ts' should not contain a directory path."},
        {"tee", "[f=mpegts]tee:x.ts", "", "", "'tee:x.ts' writes local files"},
        {"tee", "[f=segment:segment_list=../l.csv]s%d.ts", "", "", "'../l.csv' should not contain"},
        {"segment", "seg%03d.ts", "segment_list:/tmp/list.csv", "", "'/tmp/list.csv' should not contain"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output + " " + c.options);
        const AVOutputFormat* format = av_guess_format(c.format.c_str(), nullptr, nullptr);
        ASSERT_NE(format, nullptr);
        std::string address = c.output;
        auto options = fx::parse_options(c.options);
        const auto placing = fx::place_output_in_folder(*format, address, options, folder.path());
        if (!c.refusal.empty())
        {
            EXPECT_NE(placing.value_or("").find(c.refusal), std::string::npos) << placing.value_or("placed");
            continue;
        }
        ASSERT_EQ(placing, std::nullopt);
        const fs::path planted = folder.path() / c.planted;
        std::ofstream(planted) << "x";
        const auto refusal =
            fx::refuse_overwriting_output(*format, address, options, fx::Output_check::names);
        EXPECT_NE(refusal.value_or("").find("'" + planted.string() + "' exists"), std::string::npos)
            << address << ": " << refusal.value_or("passed");
        fs::remove(planted);
        EXPECT_EQ(fx::refuse_overwriting_output(*format, address, options, fx::Output_check::names),
                  std::nullopt)
            << address;
    }
    // A network leg is kept as it is: the tee reads back the same leg.
    const std::string network = "[f=mpegts]udp://127.0.0.1:9?pkt_size=1316";
    std::string address = network;
    fx::Option_pairs none;
    const AVOutputFormat* tee = av_guess_format("tee", nullptr, nullptr);
    ASSERT_EQ(fx::place_output_in_folder(*tee, address, none, folder.path()), std::nullopt);
    const char* text = address.c_str();
    char* leg = av_get_token(&text, "|");
    ASSERT_NE(leg, nullptr);
    EXPECT_EQ(std::string(leg), network);
    EXPECT_EQ(*text, '\0');
    av_free(leg);
}

// While a claim holds its names, a second claim in the folder takes the
// stamped names of its own output where the two could write one file (the
// same Output, patterns that meet, a list or a leg of both, a name that a
// pattern could be), and its own names where they cannot; a name let go is
// free again unless a file took it, and network addresses hold no name.
TEST(Output_claims, a_second_claim_never_takes_a_name_that_the_first_holds)
{
    keldo::test::Temporary_folder folder;
    const std::string stamp = "20270101T120000";
    // "<d>" stands for the folder, "<s>" for the stamp.
    const struct
    {
        std::string format, first, first_options, second, second_options, taken, taken_options = {};
    } cases[] = {
        {"segment", "<d>/seg%03d.ts", "", "<d>/seg%03d.ts", "", "<d>/seg%03d_<s>.ts"},
        {"segment", "<d>/wide%03d.ts", "", "<d>/wide%d.ts", "", "<d>/wide%d_<s>.ts"},
        {"segment", "<d>/a%03d.ts", "", "<d>/b%03d.ts", "", "<d>/b%03d.ts"},
        {"segment", "<d>/s%03d.ts", "segment_list:<d>/l.csv", "<d>/t%03d.ts", "segment_list:<d>/l.csv",
         "<d>/t%03d_<s>.ts", "segment_list:<d>/l_<s>.csv"},
        {"image2", "<d>/img%04d.jpg", "", "<d>/img%04d.jpg", "", "<d>/img%04d_<s>.jpg"},
        {"tee", "[f=matroska]<d>/a.mkv|[f=mpegts]<d>/b.ts", "", "[f=mpegts]<d>/b.ts", "",
         "[f=mpegts]<d>/b_<s>.ts"},
        {"mpegts", "<d>/one.ts", "", "<d>/one.ts", "", "<d>/one_<s>.ts"},
        {"mpegts", "udp://127.0.0.1:9", "", "udp://127.0.0.1:9", "", "udp://127.0.0.1:9"},
    };
    const auto text = [&](const std::string& pattern)
    {
        return std::regex_replace(std::regex_replace(pattern, std::regex("<d>"), folder.path().string()),
                                  std::regex("<s>"), stamp);
    };
    const auto claim = [&](const std::string& format, const std::string& output, const std::string& options)
    {
        return fx::claim_output_files(*av_guess_format(format.c_str(), nullptr, nullptr), text(output),
                                      fx::parse_options(text(options)), stamp);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.second + " beside " + c.first);
        auto first = claim(c.format, c.first, c.first_options);
        ASSERT_TRUE(std::holds_alternative<fx::Claimed_output>(first));
        {
            auto second = claim(c.format, c.second, c.second_options);
            ASSERT_TRUE(std::holds_alternative<fx::Claimed_output>(second));
            const auto& taken = std::get<fx::Claimed_output>(second);
            // A tee's legs are written again, each in FFmpeg's escaping.
            std::string address = taken.address();
            if (c.format == "tee")
            {
                const char* legs = address.c_str();
                char* leg = av_get_token(&legs, "|");
                ASSERT_NE(leg, nullptr);
                address = leg;
                av_free(leg);
            }
            EXPECT_EQ(address, text(c.taken));
            EXPECT_EQ(taken.options(),
                      fx::parse_options(text(c.taken_options.empty() ? c.second_options : c.taken_options)));
            EXPECT_EQ(taken.conflict().empty(), text(c.taken) == text(c.second)) << taken.conflict();
            std::get<fx::Claimed_output>(second).remove_created_files();
        }
        // Let go, and no file written: the names are free again.
        std::get<fx::Claimed_output>(first).remove_created_files();
        first = fx::Unclaimed_output{};
        first = claim(c.format, c.first, c.first_options);
        ASSERT_TRUE(std::holds_alternative<fx::Claimed_output>(first));
        EXPECT_EQ(std::get<fx::Claimed_output>(first).conflict(), "");
        std::get<fx::Claimed_output>(first).remove_created_files();
    }
    // A plain file is created by its claim, so that no one opens it first.
    auto plain = claim("matroska", "<d>/made.mkv", "");
    ASSERT_TRUE(std::holds_alternative<fx::Claimed_output>(plain));
    EXPECT_TRUE(fs::exists(folder.path() / "made.mkv"));
    std::get<fx::Claimed_output>(plain).remove_created_files();
    EXPECT_FALSE(fs::exists(folder.path() / "made.mkv"));
}

} // namespace
