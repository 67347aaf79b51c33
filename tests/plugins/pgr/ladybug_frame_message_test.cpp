// The container that the Ladybug Grabber makes of one frame: the stream
// indices it takes or falls back from, its cycle time, its frame rate and the
// frames it cannot describe.
#include "ladybug_frame_message.h"

#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/LadybugCodecProperties.pb.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <cstring>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using cmp::plg::pgr::grabber::frame_message;

// A frame of six 4 by 2 sensor images of 8-bit RGGB samples.
std::unique_ptr<ext::pgr::Image> frame(uint32_t cycle_seconds, uint32_t cycle_count, uint32_t cycle_offset,
                                       int32_t data_format = 1)
{
    // Six images of 4 by 2 one-byte samples make 48 bytes, all 9. The vector is local to this
    // function, so the returned image needs its own samples; the buffer check further down reads
    // them after the vector is gone.
    std::vector<unsigned char> bytes(6 * 4 * 2, 9);
    LadybugImage record{};
    record.uiCols = 4;
    record.uiRows = 2;
    record.dataFormat = data_format;
    record.resolution = 8;
    record.stippledFormat = LADYBUG_RGGB;
    record.timeStamp.ulCycleSeconds = cycle_seconds;
    record.timeStamp.ulCycleCount = cycle_count;
    record.timeStamp.ulCycleOffset = cycle_offset;
    record.imageInfo.ulSequenceId = 77;
    record.imageInfo.ulShutter[5] = 55;
    record.uiDataSizeBytes = bytes.size();
    record.pData = bytes.data();
    return ext::pgr::Image::copy_of(record);
}

// Reads the stamp out of the Time extension of a coordinate. The base coordinate does not hold it.
std::uint64_t stamp(const pbc::coordinates::Coordinate& coordinate)
{
    return coordinate.GetExtension(pbc::coordinates::Time::coordinate).stamp();
}

TEST(Ladybug_frame_message, takes_six_stream_indices_and_falls_back_from_any_other_count)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> indices;
        bool warned;
    };
    const std::vector<std::string> defaults{"1", "2", "3", "4", "5", "6"};
    // Both ',' and ';' separate, even mixed in one text. Empty parts and blanks count and are
    // kept: "7,8;9,,10, 11" gives six parts, the fourth empty and the last " 11". A trailing
    // separator adds an empty seventh part, so "1,2,3,4,5,6," falls back although its first six
    // are good.
    const std::vector<Case> cases{
        {"1,2,3", defaults, true},
        {"a;b;c;d;e;f", {"a", "b", "c", "d", "e", "f"}, false},
        {"7,8;9,,10, 11", {"7", "8", "9", "", "10", " 11"}, false},
        {"1,2,3,4,5,6,", defaults, true},
        {"", defaults, true},
    };
    const auto image = frame(0, 0, 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A new log for each case, so that the warning of one case cannot satisfy or spoil the
        // next.
        Captured_log log;
        const auto message = frame_message("cam", c.text, std::nullopt, *image);
        const auto& indices = message->data(0).streamindices();
        EXPECT_EQ(std::vector<std::string>(indices.begin(), indices.end()), c.indices);
        // Compared with the flag in both directions: a text with six parts must also stay without
        // the warning.
        EXPECT_EQ(log.contains("Invalid stream indices for \"cam\". Using defaults \"1,2,3,4,5,6\""),
                  c.warned);
    }
}

TEST(Ladybug_frame_message, stamps_the_cycle_time_and_carries_the_frame_rate_only_when_known)
{
    struct Case
    {
        uint32_t seconds, count, offset;
        std::uint64_t stamp;
    };
    // Stamps are in microseconds: seconds * 1000000 + count * 125 + offset * 125 / 3072, rounded
    // down. For the first case 10000000 + 500000 + 62.5 gives 10500062. The last case has the
    // highest counters and ends at 127999999, one below the cycle length of 128000000, where the
    // time wraps.
    for (const auto& c : {Case{10, 4000, 1536, 10500062}, Case{0, 0, 0, 0}, Case{127, 7999, 3071, 127999999}})
    {
        const auto message = frame_message("cam", "1,2,3,4,5,6", 12.5f, *frame(c.seconds, c.count, c.offset));
        // An assertion that ends the test, because the lines below index the coordinates.
        ASSERT_EQ(message->coordinates_size(), 3);
        EXPECT_EQ(stamp(message->coordinates(1)), c.stamp);
        EXPECT_EQ(stamp(message->coordinates(2)), c.stamp);
        EXPECT_EQ(message->coordinates(2).GetExtension(pbc::coordinates::Time::coordinate).cyclelength(),
                  128000000u);
        EXPECT_DOUBLE_EQ(message->data(0).metadata().framerate(), 12.5);
    }
    // Without a rate the field must stay unset; a 0 there would read as a known rate.
    const auto message = frame_message("cam", "1,2,3,4,5,6", std::nullopt, *frame(0, 0, 0));
    const auto& item = message->data(0);
    EXPECT_FALSE(item.metadata().has_framerate());
    // The second coordinate of the item is the frame's sequence number, set to 77 in frame().
    EXPECT_EQ(stamp(item.coordinates(1)), 77u);
    EXPECT_EQ(item.buffer(), std::string(48, '\x09'));
    const auto& ladybug = item.metadata().codec().properties().GetExtension(
        pbc::data::LadybugCodecProperties::LadybugProperties);
    // All six shutter values are carried, also the zeros. The 55 sits in the last place, so a list
    // cut short or shifted would show.
    EXPECT_EQ(ladybug.imageinfo().ulshutter_size(), 6);
    EXPECT_EQ(ladybug.imageinfo().ulshutter(5), 55u);
    EXPECT_TRUE(message->IsInitialized());
}

TEST(Ladybug_frame_message, a_frame_outside_the_tables_cannot_be_described)
{
    // The fourth argument replaces the data format 1 with 13, which has no entry to map to. The
    // error reaches the caller as an exception; no half-filled container comes back.
    EXPECT_THROW(frame_message("cam", "1,2,3,4,5,6", std::nullopt, *frame(0, 0, 0, 13)), std::out_of_range);
}

} // namespace
} // namespace keldo::test
