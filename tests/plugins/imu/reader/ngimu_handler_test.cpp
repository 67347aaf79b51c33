// The NGIMU decoder: SLIP frames of OSC packets from oscsend and from the
// test's own bundles and malformed packets, the errors it prints, the
// address patterns it accepts, its frame limits, and that decoding
// allocates nothing.
#include "allocation_counter.h"
#include "ngimu_handler.h"
#include "osc_bytes.h"

#include "keldo/cmp/builtin/base_type_builder.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using cmp::plg::imu::reader::Ngimu_handler;

// What one call of decode yields: the error texts run together without a separator, and for each
// sensor its values and, at the same index, its unit.
struct Decoded
{
    std::string printed;
    std::vector<std::vector<double>> sensors;
    std::vector<int> units;
};

// Feeds the bytes, then reads what the handler adds to a message.
Decoded decode(Ngimu_handler& handler, const Bytes& bytes)
{
    Decoded decoded;
    {
        // The decoder's errors go to the log, each kind once and then counted.
        const std::string prefix = "IMU reader: ";
        // The inner scope ends the capture before the message is built, so only lines logged while
        // the bytes are processed are looked at.
        keldo::test::Captured_log log;
        handler.process_bytes(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<std::uint32_t>(bytes.size()));
        // Lines without the decoder's prefix are skipped. The prefix is cut off, so the tests
        // compare the bare error text.
        for (const auto& message : log.messages())
            if (message.rfind(prefix, 0) == 0)
                decoded.printed += message.substr(prefix.size());
    }
    cmp::builtin::Base_type_builder builder{std::string()};
    // Reads the samples the handler holds at this point, not just those of the bytes fed last; a
    // handler used twice therefore gives earlier samples again.
    handler.fill_message(builder);
    for (const auto& sensor : builder.container()->sensors())
    {
        decoded.sensors.emplace_back(sensor.doublevalue().begin(), sensor.doublevalue().end());
        decoded.units.push_back(sensor.units().unitvalue());
        EXPECT_EQ(sensor.structure(), pbc::sensors::Sensor::VECTOR);
        EXPECT_EQ(sensor.dimension(0), sensor.doublevalue_size());
    }
    return decoded;
}

// A new handler for each call, so neither a sample nor a half-read frame carries over from one
// case to the next.
Decoded decode(const Bytes& bytes)
{
    Ngimu_handler handler;
    return decode(handler, bytes);
}

// The sensors expected from a /sensors message with the arguments 1 to 10: three vectors of three.
// The tenth argument appears in none of them.
const std::vector<std::vector<double>> one_to_nine = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};

TEST(Ngimu_handler, decodes_sensors_and_quaternions_from_oscsend_packets)
{
    const Bytes sensors = oscsend("/sensors", "ffffffffff", "1 2 3 4 5 6 7 8 9 10");
    const Bytes quaternion = oscsend("/quaternion", "ffff", "0.5 0.25 -0.5 1");

    Ngimu_handler handler;
    EXPECT_TRUE(decode(handler, {}).sensors.empty()) << "nothing before a sample";
    Decoded decoded = decode(handler, slip(sensors));
    EXPECT_EQ(decoded.printed, "");
    EXPECT_EQ(decoded.sensors, one_to_nine);
    EXPECT_EQ(decoded.units,
              (std::vector<int>{pbc::units::Unit::Degree_sec, pbc::units::Unit::g, pbc::units::Unit::G}));
    // The same handler as before: it still holds the three vectors, so the quaternion comes
    // fourth, at index 3.
    decoded = decode(handler, slip(quaternion));
    EXPECT_EQ(decoded.sensors.size(), 4u) << "the sensor sample is repeated";
    EXPECT_EQ(decoded.sensors[3], (std::vector<double>{0.5, 0.25, -0.5, 1}));
    EXPECT_EQ(decoded.units[3], pbc::units::Unit::Quaternion);

    const Bytes integers = oscsend("/sensors", "iiiiiiiiii", "1 2 3 4 5 6 7 8 9 10");
    EXPECT_EQ(decode(slip(integers)).sensors, one_to_nine);
    // T carries no bytes and reads as 1, so the eleven tags go with ten values: 1, then the T,
    // then 3 and so on. The eleventh argument is left over and does no harm.
    const Bytes with_true = oscsend("/sensors", "fTffffffffi", "1 3 4 5 6 7 8 9 10 11");
    EXPECT_EQ(decode(slip(with_true)).sensors,
              (std::vector<std::vector<double>>{{1, 1, 3}, {4, 5, 6}, {7, 8, 9}}));
    // A double and a 64-bit integer take eight bytes each, while F and N take none and both read
    // as 0. A wrong width would shift all the floats after them.
    const Bytes mixed = oscsend("/sensors", "dhFNffffff", "1.5 -2 5 6 7 8 9 10");
    EXPECT_EQ(decode(slip(mixed)).sensors,
              (std::vector<std::vector<double>>{{1.5, -2, 0}, {0, 5, 6}, {7, 8, 9}}));
}

TEST(Ngimu_handler, matches_address_patterns_and_ignores_other_addresses)
{
    struct Case
    {
        std::string address;
        bool sensors;
    };
    // In {sens,sensors} the first alternative fits only the start of the address, so the matcher
    // has to go on to the second. [!a-r] takes s because it lies outside the range, and
    // "/sensors?" needs one more character than the address has. The rows of stars would take a
    // matcher that tries every split practically forever.
    for (const Case& c : std::vector<Case>{{"/sens*", true},
                                           {"/{sensors,euler}", true},
                                           {"/s?nsors", true},
                                           {"/[r-t]ensors", true},
                                           {"/[!a-r]ensors", true},
                                           {"/{sens,sensors}", true},
                                           {"/sensors?", false},
                                           {"/euler", false},
                                           {"/battery", false},
                                           {"/*/sensors", false},
                                           // Patterns of many stars end at once.
                                           {"/" + std::string(60, '*') + "s", true},
                                           {"/" + std::string(60, '*') + "x", false},
                                           {"/*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*x", false}})
    {
        const Decoded decoded = decode(slip(oscsend(c.address, "ffffffffff", "1 2 3 4 5 6 7 8 9 10")));
        EXPECT_EQ(!decoded.sensors.empty(), c.sensors) << c.address;
        // An address that does not match is no error, so nothing is printed for either outcome.
        EXPECT_EQ(decoded.printed, "") << c.address;
    }
}

TEST(Ngimu_handler, prints_the_error_of_a_bad_packet_and_goes_on_with_the_next)
{
    // One float short of the ten that /sensors needs, so reading the tenth argument fails.
    const Bytes nine = osc_message("/sensors", "fffffffff", floats({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    const Bytes quaternion = osc_message("/quaternion", "ffff", floats({1, 0, 0, 0}));
    const Bytes ten = osc_message("/sensors", "ffffffffff", floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // A frame ends with END; a second END right after it is an empty frame.
    Bytes two_ends = slip(ten);
    two_ends.push_back(0xC0);
    struct Case
    {
        std::string what;
        Bytes frames;
        std::string printed;
        std::size_t sensors;
    };
    // A message whose arguments run out does not stop its bundle: the quaternion after the nine
    // floats still counts. A wrong element size does stop it, since the start of the next element
    // is then unknown: the ten floats after an element of size 0 are not read. The second
    // parameter of osc_bundle puts a false size in front of the element, here -4 or four bytes
    // more than there are. In "ESC before END" the frame must go unread: its few bytes taken as a
    // packet would have printed the size error.
    const std::vector<Case> cases = {
        {"two END bytes", two_ends, "OSC contents size cannot be zero.", 3},
        {"nine floats in a bundle", slip(osc_bundle({nine, quaternion})), "No arguments available.", 1},
        {"a bundle of ten floats", slip(osc_bundle({ten})), "", 3},
        {"an element of size 0", slip(osc_bundle({Bytes{}, ten})), "OSC contents size cannot be zero.", 0},
        {"a negative element size", slip(osc_bundle({ten}, {-4})),
         "OSC bundle element size cannot be negative.", 0},
        {"an element past the end", slip(osc_bundle({ten}, {static_cast<std::int32_t>(ten.size() + 4)})),
         "OSC bundle too short to contain the OSC bundle element size.", 0},
        {"a nested bundle", slip(osc_bundle({osc_bundle({ten})})), "", 3},
        {"no slash or hash", slip(floats({1})), "OSC contents is not an OSC bundle or OSC message.", 0},
        {"a string argument", slip(osc_message("/sensors", "s", osc_string("x"))),
         "Unexpected argument type.", 0},
        {"arguments missing", slip(osc_message("/sensors", "ff", floats({1}))),
         "OSC message is too short to contain argument type.", 0},
        {"ESC before END", {0x2F, 0xDB, 0xC0}, "", 0},
        {"an odd size", slip({'/', 's', 0, 0, ',', 0}),
         "OSC packet or OSC contents size must be a multiple of four.", 0},
        {"a long address", slip(osc_message("/" + std::string(64, 'a'), "f", floats({1}))),
         "OSC address pattern length cannot exceed MAX_OSC_ADDRESS_PATTERN_LENGTH.", 0},
        {"many type tags",
         slip(osc_message("/sensors", std::string(17, 'f'), floats(std::vector<float>(17, 1)))),
         "Type tag string length cannot exceed MAX_OSC_TYPE_TAG_STRING_LENGTH.", 0},
    };
    for (const Case& c : cases)
    {
        const Decoded decoded = decode(c.frames);
        EXPECT_EQ(decoded.printed, c.printed) << c.what;
        // 3 stands for the vectors of a /sensors message, 1 for a quaternion alone, and 0 for no
        // sample at all.
        EXPECT_EQ(decoded.sensors.size(), c.sensors) << c.what;
    }
}

TEST(Ngimu_handler, keeps_to_the_frame_and_argument_limits)
{
    // A message of a four-byte address, a four-byte type tag string and n argument bytes.
    const auto message = [](std::size_t argument_bytes) {
        // The value 0x11 is neither END nor ESC in SLIP, so the frame holds exactly the bytes
        // built here.
        return joined({osc_string("/ab"), osc_string(",b"), Bytes(argument_bytes, 0x11)});
    };
    // Sizes go in steps of four, so these two are neighbours: 1388 argument bytes are the most
    // that is accepted, and 1392 the first size refused.
    EXPECT_EQ(decode(slip(message(1392))).printed, "Total arguments size cannot exceed MAX_ARGUMENTS_SIZE.");
    EXPECT_EQ(decode(slip(message(1388))).printed, "") << "decoded, for an address that nobody reads";

    // 1471 bytes with the END byte: a bundle of 1468 bytes, the sensors in it, padded by a second element
    // (no value needs escaping).
    const Bytes ten = osc_message("/sensors", "ffffffffff", floats({1, 2, 3, 4, 5, 6.5, 7, 8, 9, 10}));
    // The sixth value is 6.5 because 6 is 40 C0 00 00 as a float, and its C0 would be escaped and
    // make the frame longer.
    const auto padded_bundle = [&](std::size_t total)
    {
        // 16 bytes are the bundle's header, and each of the two elements has a size field of 4 in
        // front. The padding element spends 12 bytes on its address and type tags, 8 + 4, and the
        // rest on zeros. For a total of 1468, with 64 bytes in the sensors message, the padding is
        // 1380, of which 1368 are zeros.
        const std::size_t padding = total - 16 - (4 + ten.size()) - 4;
        return osc_bundle({ten, osc_message("/pad", "b", Bytes(padding - 12, 0))});
    };
    const Bytes largest = slip(padded_bundle(1468));
    ASSERT_EQ(largest.size(), 1469u);
    Bytes at_limit = largest;
    // The zeros go in front of the END byte, giving a packet of 1470 bytes and 1471 with END. The
    // size error is the proof that the frame was decoded and not dropped for its length.
    at_limit.insert(at_limit.end() - 1, {0, 0}); // Not an OSC packet size, but within the frame limit.
    EXPECT_EQ(decode(at_limit).printed, "OSC packet or OSC contents size must be a multiple of four.");
    EXPECT_EQ(decode(largest).sensors.size(), 3u);

    Bytes too_long = slip(padded_bundle(1472));
    ASSERT_EQ(too_long.size(), 1473u);
    // The frame's 1472nd byte drops it; what follows starts a new frame.
    const Bytes after = joined({too_long, slip(ten)});
    const Decoded decoded = decode(after);
    // The vectors alone would not prove much, as the long frame carries the same sensors message.
    // Only together with an error printed do they show that it was cut off and that the frame
    // after it was still read.
    EXPECT_EQ(decoded.sensors.size(), 3u);
    EXPECT_NE(decoded.printed, "") << "the rest of the long frame is decoded as garbage";
}

TEST(Ngimu_handler, decodes_without_allocating)
{
    // The input covers the paths for good and for bad frames: a bundle, an address that is not
    // used, integer arguments, and two empty frames that each raise an error.
    const Bytes frames = joined(
        {slip(osc_bundle({osc_message("/sensors", "ffffffffff", floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})),
                          osc_message("/quaternion", "ffff", floats({1, 0, 0, 0})),
                          osc_message("/euler", "fff", floats({1, 2, 3}))})),
         slip(osc_message("/sensors", "iiiiiiiiii", Bytes(40, 0))), Bytes{0xC0, 0xC0}});
    Ngimu_handler handler;
    // Lives to the end of the test, so the decoder's lines are captured during the warm-up and the
    // counted passes alike.
    keldo::test::Captured_log log;
    // This single byte also stays in front of the next pass, whose first frame is thus one byte
    // too long and raises a size error. From the second pass on, each starts right after an END
    // and is read cleanly.
    handler.process_bytes(reinterpret_cast<const char*>(frames.data()), 1); // The first output is set up.
    // The first pass tells each kind of decoding error once; the repeats are only counted.
    handler.process_bytes(reinterpret_cast<const char*>(frames.data()), static_cast<std::uint32_t>(frames.size()));
    // The frames are built and the warm-up is done by now, so an allocation counted from here on
    // comes from the passes themselves.
    count_allocations(true);
    for (int i = 0; i < 100; ++i)
        handler.process_bytes(reinterpret_cast<const char*>(frames.data()),
                              static_cast<std::uint32_t>(frames.size()));
    // Switched off before the check, since the test framework may allocate too. The total starts
    // at 0 and is not reset, so this holds only while nothing else in the program has counted
    // before.
    count_allocations(false);
    EXPECT_EQ(counted_allocations(), 0);
}

} // namespace
} // namespace keldo::test
