// The KLV encoder byte for byte: keys, BER lengths, the value mappings of the
// tag tables, security values, local-set assembly and the checksummed packet.
#include "keldo/ext/stanag/klv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace keldo::ext::stanag
{
namespace
{

// Turns encoder output into text and compares it with the exact bytes expected. The item makers
// build tag, length and value, the map functions give the value bytes alone, and an empty result
// means that there is nothing to send. Items are then joined into a local set under a key, and the
// UAS packet adds a checksum item over the bytes before its value. The helper writes upper-case
// hex pairs with single spaces, and empty input gives an empty string, which is how the cases
// spell "no bytes".
std::string hex(const Byte_vector& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (const auto b : bytes)
    {
        // The separator goes before each byte except the first, so there is no trailing space and
        // substr() can cut at whole bytes: n bytes take 3n - 1 characters.
        if (!text.empty())
            text += ' ';
        // The high half comes first: 0xC8 gives "C8".
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Klv, encodes_each_case_to_its_bytes)
{
    // Scaled values are truncated, not rounded. Heading 90 is 90 * 65535 / 360 = 16383.75, so 3F
    // FF; pitch -10 is -10 * 65534 / 40 = -16383.5, so -16383 or C0 01; altitude 100 is first
    // shifted by the offset -900 to 1000, and 1000 * 65535 / 19900 = 3293.2 gives 0C DD.
    const struct
    {
        const char* name;
        // The encoders run while the array is being built, so an exception from one of them ends
        // the test before the first comparison. Latitude -90 shows the special value at work:
        // scaling alone would give 80 00 00 01.
        Byte_vector bytes;
        const char* expected;
    } cases[] = {
        {"tag 94", encode_local_set_tag(94), "5E"},
        {"tag 127", encode_local_set_tag(127), "7F"},
        {"tag 128", encode_local_set_tag(128), "81 00"},
        {"tag 129", encode_local_set_tag(129), "81 01"},
        {"length 127", encode_ber_length(127), "7F"},
        {"length 128", encode_ber_length(128), "81 80"},
        {"length 300", encode_ber_length(300), "82 01 2C"},
        {"heading 90", make_double_item(5, 90).encode(), "05 02 3F FF"},
        {"heading 180", map_float_value(5, 180), "7F FF"},
        {"heading 360 is its maximum: still encoded, the row has no special value", map_float_value(5, 360),
         "FF FF"},
        {"heading NaN", make_double_item(5, nan).encode(), ""},
        {"heading far out of the 16 bits", map_float_value(5, 1e6f), ""},
        {"a float row by the double mapping", map_double_value(5, 90), ""},
        {"pitch -10", map_float_value(6, -10), "C0 01"},
        {"pitch 20 is out of range", map_double_value(6, 20), "80 00"},
        {"pitch NaN takes the special value", map_double_value(6, nan), "80 00"},
        {"latitude 90", make_double_item(13, 90).encode(), "0D 04 80 00 00 00"},
        {"latitude 45", map_double_value(13, 45), "3F FF FF FF"},
        {"latitude -90", map_double_value(13, -90), "80 00 00 00"},
        {"sensor true altitude 100", make_double_item(15, 100).encode(), "0F 02 0C DD"},
        {"sensor true altitude -900 is its minimum: still encoded", map_float_value(15, -900), "00 00"},
        {"wind speed 50", map_float_value(36, 50), "7F"},
        {"azimuth 90", map_double_value(18, 90), "3F FF FF FF"},
        {"slant range NaN", map_double_value(21, nan), ""},
        {"a float row as float", make_float_item(16, 90.0f).encode(), "10 02 7F FF"},
        {"a double row given a float", map_float_value(13, 10.0f), ""},
        {"version 8", make_unsigned_item(65, 8).encode(), "41 01 08"},
        {"version 300: the low byte", map_unsigned_value(65, 300), "2C"},
        {"track gate width 100", map_unsigned_value(43, 100), "32"},
        {"time stamp", make_unsigned_item(2, 0x0102030405060708ULL).encode(),
         "02 08 01 02 03 04 05 06 07 08"},
        {"time airborne", map_unsigned_value(110, 65536), "00 01 00 00"},
        {"outside air temperature -5", map_signed_value(39, -5), "FB"},
        {"leap seconds", map_signed_value(136, -2), "FF FF FF FE"},
        {"correction offset", map_signed_value(137, 1), "00 00 00 00 00 00 00 01"},
        {"a signed value on an unsigned row", map_signed_value(65, 3), ""},
        {"an IMAPB row", map_double_value(112, 10), ""},
        {"no row", map_double_value(92, 10), ""},
        {"text", make_text_item(3, "ABC").encode(), "03 03 41 42 43"},
        {"target id", make_text_item(129, "x").encode(), "81 01 01 78"},
        {"empty text", make_text_item(3, "").encode(), ""},
        {"unclassified", make_security_item(1, "Unclassified").encode(), "01 01 01"},
        {"lower-case unclassified", make_security_item(1, "unclassified").encode(), ""},
        {"top secret", encode_security_value(1, "Top-Secret"), "05"},
        {"GENC_MIXED classifying", encode_security_value(2, "GENC_MIXED"), "10"},
        {"GENC_MIXED object", encode_security_value(12, "GENC_MIXED"), "40"},
        {"classifying country", encode_security_value(3, "//NLD"), "2F 2F 4E 4C 44"},
        {"object country codes", encode_security_value(13, "NLD"), "00 4E 00 4C 00 44"},
        {"object country codes beyond ASCII", encode_security_value(13, "\xC3\xA9\xF0\x9F\x98\x80"),
         "00 E9 D8 3D DE 00"},
        {"version item", make_security_uint16_item(22, 11).encode(), "16 02 00 0B"},
        {"no security row", encode_security_value(15, "x"), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(c.bytes), c.expected) << c.name;
}

TEST(Klv, assembles_local_sets_in_long_form_and_checksums_the_packet)
{
    const Byte_vector key{0xAA};
    // The item has one tag byte, two length bytes (81 C5) and 197 characters, 200 or C8 in total.
    // The set's length counts the encoded items, not their values.
    EXPECT_EQ(hex(assemble_local_set({make_text_item(3, std::string(197, 'a'))}, key)).substr(0, 8),
              "AA 81 C8");
    // Here the item's own length needs three bytes, so 1 + 3 + 296 = 300 or 01 2C.
    EXPECT_EQ(hex(assemble_local_set({make_text_item(3, std::string(296, 'a'))}, key)).substr(0, 11),
              "AA 82 01 2C");
    // The set length uses the long form even where one byte would do, unlike the length of an
    // item.
    EXPECT_EQ(hex(assemble_local_set({}, key)), "AA 81 00");
    // Items without value bytes drop out of the set.
    EXPECT_EQ(hex(assemble_local_set({make_double_item(5, nan), make_unsigned_item(65, 8)}, key)),
              "AA 81 03 41 01 08");

    // Bytes at even positions count as high bytes and those at odd positions as low bytes of
    // 16-bit words: 0x0100 + 0x0002 + 0x0300 = 0x0402. An odd last byte needs no padding.
    EXPECT_EQ(uas_checksum(Byte_vector{0x01, 0x02, 0x03}), 0x0402);
    const auto only_checksum = build_uas_local_set_packet({});
    Byte_vector head(uas_datalink_local_set_key.begin(), uas_datalink_local_set_key.end());
    // Length 4 already includes the checksum item: tag 01, length 02 and two bytes of sum.
    for (const std::uint8_t b : {0x81, 0x04, 0x01, 0x02})
        head.push_back(b);
    // 16 key bytes, 2 length bytes and 4 bytes of the checksum item.
    ASSERT_EQ(only_checksum.size(), 22u);
    EXPECT_EQ(Byte_vector(only_checksum.begin(), only_checksum.begin() + 20), head);
    // The sum covers the key, the length and the checksum's own tag and length, so it can be
    // computed only once the final length is known.
    const std::uint16_t sum = uas_checksum(head);
    EXPECT_EQ(only_checksum[20], sum >> 8);
    EXPECT_EQ(only_checksum[21], sum & 0xFF);

    const auto packet = build_uas_local_set_packet({make_unsigned_item(65, 8), make_text_item(3, "M")});
    // Cuts off the 16-byte key and the two sum bytes. The items keep the order given, with the
    // checksum last: 3 + 3 + 4 = 10 or 0A.
    EXPECT_EQ(hex(Byte_vector(packet.begin() + 16, packet.end() - 2)), "81 0A 41 01 08 03 01 4D 01 02");
    EXPECT_EQ(uas_checksum(packet.data(), packet.size() - 2),
              (packet[packet.size() - 2] << 8) | packet.back());
}

TEST(Klv, checks_the_announced_length_count)
{
    // The check compares the length field with itself only: 82 announces two more bytes and two
    // follow. The value is empty although the field says 300, and that is accepted.
    EXPECT_NO_THROW(Klv({1}, {0x82, 0x01, 0x2C}, {}));
    EXPECT_NO_THROW(Klv({1}, {0x05}, {}));
    try
    {
        // 82 announces two bytes but only one follows, so the constructor throws.
        Klv({1}, {0x82, 0x01}, {});
        FAIL();
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ(e.what(), "len argument encoded length 2 did not match actual length 1");
    }
    // Without length bytes the item encodes to nothing, even though it has a tag and a value.
    EXPECT_TRUE(Klv({1}, {}, {2}).encode().empty());
}

} // namespace
} // namespace keldo::ext::stanag
