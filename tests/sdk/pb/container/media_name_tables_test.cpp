// The schema's media name tables: built from the enumerations with their
// exceptions, looked up in any letter case, one process-wide instance each.
#include "keldo/exception.h"
#include "keldo/pb/container/media_name_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
using keldo::pb::container::Media_name_table;

// One expected row, checked in both directions. The table is given as its accessor function, so
// the instance is fetched when the row is checked.
struct Row_case
{
    const Media_name_table& (*table)();
    const char* name;
    std::int32_t value;
};

TEST(Media_name_tables, hold_the_rows_of_their_enumerations_with_the_exceptions)
{
    namespace pbc = keldo::pb::container;
    // Exact sizes make a value that enters or leaves an enumeration show up here even if none of
    // the rows below mentions it.
    EXPECT_EQ(pbc::media_codec_names().size(), 354u);
    EXPECT_EQ(pbc::media_type_names().size(), 7u);
    EXPECT_EQ(pbc::sample_format_names().size(), 13u);
    EXPECT_EQ(pbc::pixel_format_names().size(), 141u);

    const std::vector<Row_case> rows = {
        {pbc::media_codec_names, "NONE", 0},          {pbc::media_codec_names, "RAWVIDEO", 14},
        {pbc::media_codec_names, "H264", 28},         {pbc::media_codec_names, "HEVC", 1211250229},
        {pbc::media_codec_names, "PCM_S16LE", 65536}, {pbc::media_codec_names, "AAC", 86018},
        {pbc::media_codec_names, "KLV", 1263294017},  {pbc::media_codec_names, "DVD_SUBTITLE", 94208},
        {pbc::media_codec_names, "TTF", 98304},       {pbc::media_codec_names, "LADYBUG_RAW", 131072},
        {pbc::media_type_names, "UNKNOWN", 1},        {pbc::media_type_names, "NB", 7},
        {pbc::sample_format_names, "NONE", -1},       {pbc::sample_format_names, "FLTP", 8},
        {pbc::sample_format_names, "S64P", 11},       {pbc::pixel_format_names, "YUV420P", 0},
        {pbc::pixel_format_names, "RGB24", 2},        {pbc::pixel_format_names, "GRAY8", 8},
        {pbc::pixel_format_names, "NV12", 25},        {pbc::pixel_format_names, "RGBA", 28},
        {pbc::pixel_format_names, "RGBA64BE", 291},   {pbc::pixel_format_names, "BAYER_GRBG16BE", 332},
        {pbc::pixel_format_names, "NONE", -1},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(row.table().value(row.name), row.value) << row.name;
        // The way back matters for shared numbers: 98304 has to give TTF here, although the
        // enumeration itself names that number CODEC_ID_FIRST_UNKNOWN.
        EXPECT_EQ(row.table().name(row.value), row.name) << row.name;
    }

    // Aliases keep their first name; the hardware surfaces and NB have no row.
    for (const char* absent : {"FIRST_SUBTITLE", "FIRST_UNKNOWN", "SMPTE_KLV"})
        EXPECT_FALSE(pbc::media_codec_names().find_value(absent)) << absent;
    // Undeclared and excluded numbers look the same from outside: 112 does not occur in the
    // enumeration, 333 is its PIX_FMT_NB, and both give a null pointer.
    for (const std::int32_t absent : {15, 16, 36, 40, 51, 53, 60, 61, 81, 109, 112, 290, 333})
        EXPECT_EQ(pbc::pixel_format_names().find_name(absent), nullptr) << absent;
    // The find_ functions report an absent row through their result; name and value throw for the
    // same input.
    EXPECT_THROW(pbc::pixel_format_names().name(15), std::out_of_range);
    EXPECT_THROW(pbc::pixel_format_names().value("VDPAU"), std::out_of_range);

    // Rows in the enumeration's order; the pixel formats end with NONE.
    EXPECT_EQ(pbc::media_codec_names().rows().front().second, "NONE");
    EXPECT_EQ(pbc::media_codec_names().rows().back().second, "PF_MODULATED");
    EXPECT_EQ(pbc::pixel_format_names().rows().front().second, "YUV420P");
    // NONE is -1 and yet comes last, since rows follow the order of declaration and not the
    // numbers.
    EXPECT_EQ(pbc::pixel_format_names().rows().back(), Media_name_table::Row(-1, "NONE"));
    EXPECT_EQ(pbc::pixel_format_names().rows()[9].second, "MONOWHITE");
}

TEST(Media_name_tables, match_names_in_any_case_and_write_them_as_the_table_does)
{
    namespace pbc = keldo::pb::container;
    for (const char* name : {"h264", "H264", "h264"})
        EXPECT_EQ(pbc::media_codec_names().find_value(name), 28) << name;
    // 0 is the number of a real row, so a caller has to test whether something was found, not
    // whether the number is nonzero.
    EXPECT_EQ(pbc::pixel_format_names().find_value("YUV420p"), 0);
    EXPECT_EQ(pbc::pixel_format_names().find_value("bayer_grbg16be"), 332);
    EXPECT_EQ(pbc::media_type_names().find_value("video"), 2);
    EXPECT_EQ(*pbc::media_codec_names().find_name(1263294017), "KLV");
    // One character short or one too many must miss: the whole name is compared, not a prefix.
    EXPECT_FALSE(pbc::media_codec_names().find_value("h26"));
    EXPECT_FALSE(pbc::media_codec_names().find_value("h2644"));
}

TEST(Media_name_table, refuses_a_second_name_or_value_and_keeps_what_it_had)
{
    Media_name_table table;
    table.add(1, "One");
    // "ONE" clashes with the stored "One" because letter case is ignored; the new number 2 does
    // not help.
    EXPECT_THROW(table.add(2, "ONE"), keldo::First_already_present);
    EXPECT_THROW(table.add(1, "uno"), keldo::Second_already_present);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.find_value("one"), 1);
    // A refused add must leave neither half behind. A table that stored the name before checking
    // the number would now find "uno", and one that stored the number first would have a name for
    // 2.
    EXPECT_FALSE(table.find_value("uno"));
    EXPECT_EQ(table.find_name(2), nullptr);
}

TEST(Media_name_tables, are_one_instance_for_every_caller_and_thread)
{
    // Sized before the threads start: each thread writes its own element, so no lock is needed as
    // long as the vector does not grow.
    std::vector<const Media_name_table*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &keldo::pb::container::pixel_format_names(); });
    // The joins have to come before seen is read, as they make the threads' writes visible here.
    for (auto& thread : threads)
        thread.join();
    // Equal addresses collapse in the set, so a single element means that all eight calls returned
    // the same table.
    EXPECT_EQ(std::set<const Media_name_table*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen.front()->size(), 141u);
}

} // namespace
