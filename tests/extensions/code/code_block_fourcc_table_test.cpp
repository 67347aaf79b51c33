/*
 * Checks a table that maps four-character codes to a codec id and a pixel format, and the look-ups
 * in both directions. A code is a 32-bit number with its first character in the lowest byte, so
 * the last character weighs most when codes are sorted. That order governs both the rows of the
 * table and the lists returned by the reverse look-up. Several codes can share one entry, so the
 * forward look-up gives at most one entry while the reverse one gives a list.
 */
#include "code_block_fourcc_table.h"

#include <gtest/gtest.h>

#include <set>

namespace keldo::xtn::code
{
namespace
{

constexpr std::int32_t rawvideo = 14;
constexpr std::int32_t mjpeg = 8;
constexpr std::int32_t h264 = 28;

std::uint32_t code(const char* four)
{
    return fourcc_from_chars(four);
}

TEST(Code_block_fourcc_table, holds_430_distinct_codes_in_ascending_order_with_the_expected_groups)
{
    ASSERT_EQ(code_block_fourcc_table_size(), 430u);
    std::set<std::int32_t> codecs;
    std::size_t with_format = 0, raw_with_format = 0;
    for (auto row = code_block_fourcc_table_begin(); row != code_block_fourcc_table_end(); ++row)
    {
        if (row != code_block_fourcc_table_begin())
        {
            // Strictly less, so this rules out duplicate codes as well as a wrong order.
            EXPECT_LT((row - 1)->code, row->code);
        }
        codecs.insert(row->entry.codec_id);
        if (row->entry.pixel_format != no_pixel_format)
        {
            ++with_format;
            // The comparison adds 0 or 1. Of the 227 rows with a pixel format 225 are raw video,
            // which leaves two others; "AVRn" is one of them.
            raw_with_format += row->entry.codec_id == rawvideo;
        }
    }
    EXPECT_EQ(codecs.size(), 83u);
    EXPECT_EQ(with_format, 227u);
    EXPECT_EQ(raw_with_format, 225u);
}

TEST(Code_block_fourcc_table, forward_look_up)
{
    struct Case
    {
        const char* code;
        std::optional<Fourcc_entry> entry;
    };
    // Letter case matters: "YV12" and "yv12" have different pixel formats, and "MJPG" is known
    // while "mjpg" is not. Pixel formats 0 and -1 are different answers too, as "yv12" and "H264"
    // show.
    const Case cases[] = {
        {"RGGB", Fourcc_entry{rawvideo, 322}},
        {"MJPG", Fourcc_entry{mjpeg, -1}},
        {"H264", Fourcc_entry{h264, -1}},
        {"avc1", Fourcc_entry{h264, -1}},
        {"YV12", Fourcc_entry{rawvideo, 12}},
        {"I420", Fourcc_entry{rawvideo, 12}},
        {"IYUV", Fourcc_entry{rawvideo, 12}},
        {"yv12", Fourcc_entry{rawvideo, 0}},
        {"R420", Fourcc_entry{rawvideo, 0}},
        {"sowt", Fourcc_entry{65540, -1}},
        {"twos", Fourcc_entry{65537, -1}},
        {"UYVY", Fourcc_entry{rawvideo, 17}},
        {"AVRn", Fourcc_entry{mjpeg, 17}},
        {"ABCD", std::nullopt},
        {"mjpg", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_fourcc(code(c.code)), c.entry) << c.code;
}

TEST(Code_block_fourcc_table, reverse_look_up_lists_codes_in_ascending_order)
{
    struct Case
    {
        std::int32_t codec_id;
        std::int32_t pixel_format;
        std::vector<std::uint32_t> first_codes; // a prefix of the result
        std::size_t size;                       // 0: not checked
    };
    // "R420" comes before "yv12" because the last characters are compared first, and '0' is lower
    // than '2'.
    const Case cases[] = {
        {h264, -1, {make_fourcc(72, 2, 6, 4)}, 0},
        {rawvideo, 3, {make_fourcc('B', 'G', 'R', 3)}, 6},
        {rawvideo, 2, {make_fourcc('b', 'g', 'r', 3)}, 4},
        {rawvideo, 322, {0x084752BAu}, 0},
        {rawvideo, 0, {code("R420"), code("yv12")}, 2},
        {rawvideo, -1, {code("NO16"), code("WRAW")}, 2},
        {mjpeg, -1, {code("dmb1")}, 4},
        {mjpeg, 17, {code("AVRn")}, 1},
        {h264, 0, {}, 0},
    };
    for (const auto& c : cases)
    {
        const auto codes = fourccs_of(c.codec_id, c.pixel_format);
        // Has to stop the test on failure, because std::equal below reads as many codes from the
        // result as the prefix holds.
        ASSERT_GE(codes.size(), c.first_codes.size()) << c.codec_id << " " << c.pixel_format;
        EXPECT_TRUE(std::equal(c.first_codes.begin(), c.first_codes.end(), codes.begin()))
            << c.codec_id << " " << c.pixel_format;
        if (c.size)
        {
            EXPECT_EQ(codes.size(), c.size);
        }
        EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
        if (c.first_codes.empty())
        {
            EXPECT_TRUE(codes.empty());
        }
    }
    // "RGGB" is in the list but not at its front: the expected first code has 8 in its highest
    // byte, far below the letter 'B'.
    const auto bayer = fourccs_of(rawvideo, 322);
    EXPECT_NE(std::find(bayer.begin(), bayer.end(), code("RGGB")), bayer.end());
    const auto h264_codes = fourccs_of(h264, -1);
    EXPECT_LT(h264_codes.front(), code("H264"));
    EXPECT_EQ(code("H264"), 0x34363248u);
    EXPECT_EQ(code("avc1"), 0x31637661u);
}

TEST(Code_block_fourcc_table, make_fourcc_and_the_text_forms)
{
    EXPECT_EQ(make_fourcc(89, 51, 11, 9), 0x090B3359u);
    // Only the low byte of each argument counts: 89 + 256 is 345, whose low byte is 89 again.
    EXPECT_EQ(make_fourcc(89 + 256, 51 + 512, 11 + 0x1000, 9 + 0xFF00), 0x090B3359u);
    const std::string text = fourcc_to_text(0x04060248u);
    ASSERT_EQ(text.size(), 4u);
    EXPECT_EQ(text, std::string("H\x02\x06\x04", 4));
    EXPECT_EQ(fourcc_from_chars(text.c_str()), 0x04060248u);
    // A byte above 0x7F has to survive the way through char, which may be signed.
    EXPECT_EQ(fourcc_to_text(make_fourcc(0xBA, 'R', 'G', 8)), std::string("\xBARG\x08", 4));
}

} // namespace
} // namespace keldo::xtn::code
