// The head's reply stream cut into frames, and the angle and zoom reports
// read from them.
#include "stabilizerpro_replies.h"
#include "stabilizerpro_serial_buffer.h"

#include "support/peers/pty_pair.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

using namespace keldo::cmp::plg::stabilizerpro;
using keldo::test::hex_bytes;

std::string bytes(const std::string& hex)
{
    const auto b = hex_bytes(hex);
    return std::string(b.begin(), b.end());
}

// Writes the least significant byte first and overwrites in place, so the report must already be
// long enough. Callers pass negative values as their unsigned pattern: -200 is 0xFF38 and becomes
// 38 ff.
void put(std::string& report, std::size_t offset, std::uint32_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        report[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The 59-byte report of the counts, axes roll, pitch, yaw.
std::string angle_report(const std::int16_t (&imu)[3], const std::int16_t (&target)[3],
                         const std::int32_t (&relative)[3])
{
    // Four header bytes and 55 zeros make 59; whatever the loop does not fill stays zero.
    std::string report = bytes("3e 3d 36 73") + std::string(55, '\0');
    for (std::size_t axis = 0; axis < 3; ++axis)
    {
        // An axis takes 18 bytes and the first 8 are filled: imu, target, then the 32-bit relative
        // angle. Yaw, axis 2, starts at 4 + 36 = 40.
        put(report, 4 + 18 * axis, static_cast<std::uint16_t>(imu[axis]), 2);
        put(report, 6 + 18 * axis, static_cast<std::uint16_t>(target[axis]), 2);
        put(report, 8 + 18 * axis, static_cast<std::uint32_t>(relative[axis]), 4);
    }
    // The checksum is the sum of bytes 4 to 57 modulo 256, without the header, so it can be taken
    // only after the values are in place.
    unsigned sum = 0;
    for (std::size_t i = 4; i < 58; ++i)
        sum += static_cast<unsigned char>(report[i]);
    report[58] = static_cast<char>(sum & 0xFF);
    return report;
}

const std::string report = angle_report({100, -200, 16384}, {-1, 2, -3}, {-1000000, 45, 16384});

std::vector<Reply> feed_bytewise(Reply_framer& framer, const std::string& stream)
{
    std::vector<Reply> replies;
    // One byte per call is the finest split a stream can have; the replies are kept in the order
    // they come out.
    for (const char c : stream)
        for (auto& r : framer.feed(&c, 1))
            replies.push_back(std::move(r));
    return replies;
}

TEST(Reply_framer, cuts_zoom_and_angle_reports_out_of_one_stream)
{
    const std::string zoom = bytes("90 50 04 00 00 00 ff");
    // The noise is of two kinds: bytes of no signature, and 3e 3d with another third byte right
    // before a true report. The framer has to let go of the broken start and match again at the
    // next 3e.
    const std::string stream = bytes("00 11 22") + zoom + bytes("3e 3d 05") + report + zoom;
    for (const bool bytewise : {true, false})
    {
        Reply_framer framer;
        const auto replies =
            bytewise ? feed_bytewise(framer, stream) : framer.feed(stream.data(), stream.size());
        ASSERT_EQ(replies.size(), 3u) << bytewise;
        EXPECT_EQ(replies[0], Reply(Reply_type::zoom, zoom));
        EXPECT_EQ(replies[1], Reply(Reply_type::angles, report));
        EXPECT_EQ(replies[2], Reply(Reply_type::zoom, zoom));
        EXPECT_EQ(framer.buffered(), 0u);
    }
}

TEST(Reply_framer, emits_a_split_report_once_its_last_byte_is_there)
{
    Reply_framer framer;
    EXPECT_TRUE(framer.feed(report.data(), 20).empty());
    // 20 + 38 = 58 bytes, one short of a whole report.
    EXPECT_TRUE(framer.feed(report.data() + 20, 38).empty());
    const auto replies = framer.feed(report.data() + 58, 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].second, report);
}

// A zoom signature without its FF neither holds the angles back nor lets the
// buffer grow; garbage without any signature stays within the bound.
TEST(Reply_framer, drops_stale_zoom_signatures_and_keeps_its_bound)
{
    Reply_framer framer;
    // The seventh byte is 05 where a zoom report has its ff. The angle report holds ff bytes too
    // (target roll -1 is ff ff), so waiting for the next ff would cut into it.
    const auto replies = feed_bytewise(framer, bytes("90 50 01 02 03 04 05 06") + report);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].first, Reply_type::angles);

    const std::string garbage(10000, '\x42');
    EXPECT_TRUE(framer.feed(garbage.data(), garbage.size()).empty());
    EXPECT_EQ(framer.buffered(), Reply_framer::buffer_limit);
    ASSERT_EQ(feed_bytewise(framer, report).size(), 1u);
    EXPECT_EQ(framer.buffered(), 0u);

    // The text signature is never searched for.
    const std::string text = bytes("3a 77 52 65 63 31 0d 00");
    EXPECT_TRUE(framer.feed(text.data(), text.size()).empty());
}

TEST(Stabilizerpro_serial_buffer, raises_every_reply_of_a_read)
{
    Stabilizerpro_serial_buffer<1, 1> buffer;
    static_assert(Stabilizerpro_serial_buffer<1, 1>::read_size == 1);
    std::vector<Reply> raised;
    const auto connection = buffer.reply().connect([&](const Reply& r) { raised.push_back(r); });
    const std::string two = report + report;
    // Both reports, 118 bytes, come in one call, so the buffer must raise replies until none is
    // left, not one per read.
    buffer.on_data(two.data(), two.size());
    EXPECT_EQ(raised.size(), 2u);
}

TEST(Gimbal_angles, reads_the_three_kinds_of_each_axis_little_endian)
{
    Gimbal_angles angles;
    angles.parse(report);
    EXPECT_EQ(angles.imu, (std::map<std::int32_t, std::int16_t>{{0, 100}, {1, -200}, {2, 16384}}));
    EXPECT_EQ(angles.target, (std::map<std::int32_t, std::int16_t>{{0, -1}, {1, 2}, {2, -3}}));
    EXPECT_EQ(angles.stator_rotor,
              (std::map<std::int32_t, std::int32_t>{{0, -1000000}, {1, 45}, {2, 16384}}));
    // One count is 0.02197 degrees: 16384 * 0.02197 = 359.95648. The relative angle is not wrapped
    // to one turn, as -1000000 counts give -21970 degrees.
    EXPECT_DOUBLE_EQ(angles.imu_degrees().at(2), 359.95648);
    EXPECT_DOUBLE_EQ(angles.target_degrees().at(1), 2 * 0.02197);
    EXPECT_DOUBLE_EQ(angles.stator_rotor_degrees().at(0), -21970.0);
    EXPECT_THROW(angles.parse(report.substr(0, 58)), std::out_of_range);
}

TEST(Zoom_table, gives_the_magnification_of_the_last_row_not_above_the_position)
{
    // The position is built from the low four bits of bytes 2 to 5: 02 02 0b 0d is 0x22bd and
    // still gives 1, while 0x22be reaches the row of 2. The last case sets the high bits as well
    // and reads as 0x3000. Type 2 has no magnification and gives 0.
    const struct
    {
        const char* report;
        std::int32_t type;
        std::int16_t magnification;
    } cases[] = {
        {"90 50 03 00 00 00 ff", 0, 3},  {"90 50 04 00 00 00 ff", 0, 10}, {"90 50 00 00 00 00 ff", 0, 1},
        {"90 50 02 02 0b 0d ff", 0, 1},  {"90 50 02 02 0b 0e ff", 0, 2},  {"90 50 0f 0f 0f 0f ff", 0, 10},
        {"90 50 03 0f 0e 08 ff", 1, 28}, {"90 50 03 0f 0e 06 ff", 1, 26}, {"90 50 04 00 00 00 ff", 1, 30},
        {"90 50 04 00 00 00 ff", 2, 0},  {"90 50 f3 f0 f0 f0 ff", 0, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Zoom_table::magnification(bytes(c.report), c.type), c.magnification)
            << c.report << " " << c.type;
}

} // namespace
