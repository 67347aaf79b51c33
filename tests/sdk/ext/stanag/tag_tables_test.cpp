// The UAS Datalink and security tag tables: rows, name look-ups, the mapping
// rule by the rows' columns, and the enumerations as property value lists.
#include "keldo/exception.h"
#include "keldo/ext/stanag/security_tags.h"
#include "keldo/ext/stanag/uas_datalink_tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace keldo::ext::stanag
{
namespace
{

// Checks the constant tables that the encoder reads: which tags have a row, what selected columns
// hold, and how names and enumeration texts are found. A UAS row carries the real range, the KLV
// range and the offset from which the integer value is computed, and a security row names its
// encoding and, where it has one, its enumeration. Look-ups by tag throw for a missing row, while
// look-ups by text report a miss through their result.
TEST(Uas_datalink_tags, has_the_tags_one_to_141_without_92)
{
    EXPECT_EQ(uas_datalink_tags.size(), 140u);
    std::int32_t expected = 1;
    for (const auto& [tag, row] : uas_datalink_tags)
    {
        // Tag 92 has no row, so the count steps from 91 to 93; the loop also relies on the map
        // giving its tags in ascending order.
        if (expected == 92)
            ++expected;
        EXPECT_EQ(tag, expected++);
        EXPECT_EQ(row.tag, tag);
    }
    for (const std::int32_t missing : {0, 92, 142})
        EXPECT_THROW(uas_datalink_tags.at(missing), std::out_of_range);

    const auto& pitch = uas_datalink_tags.at(6);
    // The key of a special value is the byte sequence itself, as wide as the tag's value: two
    // bytes for tag 6, four for tag 23.
    EXPECT_EQ(pitch.special_values.begin()->first, (Byte_vector{0x80, 0x00}));
    EXPECT_EQ(pitch.special_values.begin()->second, "Out of Range");
    EXPECT_EQ(uas_datalink_tags.at(23).special_values.begin()->first, (Byte_vector{0x80, 0, 0, 0}));
    EXPECT_EQ(uas_datalink_tags.at(15).offset, -900);
    // This is 2 to the power of 64. A double cannot hold 2^64 - 1 and rounds it up to this value.
    EXPECT_EQ(uas_datalink_tags.at(2).maximum, 18446744073709551616.0);
    EXPECT_EQ(uas_datalink_tags.at(13).decimals, 9);
    EXPECT_EQ(uas_datalink_tags.at(94).maximum_length, 50u);
    EXPECT_EQ(uas_datalink_tags.at(3).decimals, 18);
    EXPECT_EQ(uas_datalink_tags.at(65).mandatory, 1);
    EXPECT_EQ(uas_datalink_tags.at(3).mandatory, 0);
    EXPECT_EQ(uas_datalink_tags.at(96).flagged, 1);
    EXPECT_DOUBLE_EQ(uas_datalink_tags.at(26).resolution, 0.0000012);
}

// An unknown name gives 142, one past the last tag, instead of an exception. Case and trailing
// spaces count, and the table's own spellings are the keys: "Lattitude" and "Wavelenght" are
// found, the usual spelling "Latitude" is not.
TEST(Uas_datalink_tags, look_up_names_byte_for_byte)
{
    const struct
    {
        const char* name;
        std::int32_t tag;
    } cases[] = {{"Platform Heading Angle", 5},
                 {"platform heading angle", 142},
                 {"Alternate Platform Lattitude", 67},
                 {"Alternate Platform Latitude", 142},
                 {"Active Wavelenght List", 121},
                 {"", 142},
                 {"Target ID", 129},
                 {"Checksum", 1},
                 {"Platform Heading Angle ", 142},
                 {"Waypoint List", 141}};
    for (const auto& c : cases)
        EXPECT_EQ(uas_datalink_tag_of_name(c.name), c.tag) << c.name;
}

TEST(Uas_datalink_tags, map_by_their_columns)
{
    // Works the mapping out from the columns alone, without the encoder, so a wrong column shows
    // up here by itself. The factor is the KLV span over the real span, with the size of each
    // minimum added to its maximum.
    const auto mapped = [](std::int32_t tag, double v)
    {
        const auto& r = uas_datalink_tags.at(tag);
        return std::trunc((v - r.offset) *
                          ((std::fabs(r.klv_minimum) + r.klv_maximum) / (std::fabs(r.minimum) + r.maximum)));
    };
    EXPECT_EQ(mapped(5, 180), 32767);
    EXPECT_EQ(mapped(6, -10), -16383);
    // The offset moves the range to start at zero: 100 + 900 = 1000 steps in, and the minimum -900
    // maps to 0.
    EXPECT_EQ(mapped(15, 100), 3293);
    EXPECT_EQ(mapped(15, -900), 0);
    EXPECT_EQ(mapped(13, 45), 1073741823);
    // The factor is below one here, so two units of width share one code.
    EXPECT_EQ(mapped(43, 100), 50);
    EXPECT_EQ(mapped(36, 50), 127);
}

TEST(Security_tags, has_seventeen_rows_and_three_enumerations)
{
    std::vector<std::int32_t> keys;
    for (const auto& [tag, row] : security_tags)
    {
        keys.push_back(tag);
        EXPECT_EQ(row.tag, tag);
    }
    // The tags jump from 14 to 22, so a row must be found by its key and not by its position.
    EXPECT_EQ(keys, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22, 23, 24}));
    EXPECT_THROW(security_tags.at(15), std::out_of_range);
    EXPECT_EQ(security_tags.at(1).enumeration, classifications);
    EXPECT_EQ(security_tags.at(12).enumeration, object_country_coding_methods);
    EXPECT_EQ(security_tags.at(13).encoding, Security_encoding::utf16_text);
    EXPECT_EQ(security_tags.at(22).value_type, Value_type::uint16);

    const struct
    {
        const Security_enumeration& enumeration;
        const char* text;
        // Empty when the text is not in the enumeration. The same text can have different codes:
        // GENC_MIXED is 16 for the classifying country and 64 for the object country, so the right
        // enumeration must be passed.
        std::optional<std::uint8_t> code;
    } cases[] = {
        {classifications, "Top-Secret", 5},
        {classifications, "Secret", 4},
        {classifications, "secret", std::nullopt},
        {classifying_country_coding_methods, "GENC_MIXED", 16},
        {object_country_coding_methods, "GENC_MIXED", 64},
        {classifying_country_coding_methods, "FIPS_10_4_TWO_LETTER", 3},
        {object_country_coding_methods, "FIPS_10_4_TWO_LETTER", 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(code_of(c.enumeration, c.text), c.code) << c.text;

    // The entries carry the text as their value, not the numeric code, and keep the order of the
    // enumeration.
    const auto objects = property_value_list_of_enumeration(object_country_coding_methods);
    ASSERT_EQ(objects.entries().size(), 16u);
    EXPECT_EQ(std::get<std::string>(objects.entries().back().value), "GENC_MIXED");
    const auto levels = property_value_list_of_enumeration(classifications);
    std::vector<std::string> names;
    for (const auto& entry : levels.entries())
        names.push_back(entry.name.str());
    EXPECT_EQ(names, (std::vector<std::string>{"Unclassified", "Restricted", "Confidential", "Secret",
                                               "Top-Secret"}));
    // A property value list needs at least one entry, so an empty enumeration is refused.
    EXPECT_THROW(property_value_list_of_enumeration({}), cmp::Bad_property_value_list);
}

} // namespace
} // namespace keldo::ext::stanag
