// PTZ commands into gimbal and camera frames, with the events they raise.
#include "pb2stabilizerpro.h"
#include "stabilizerpro_test_support.h"

#include "keldo/cmp/empty_message.h"
#include "keldo/exception.h"

#include <boost/signals2/connection.hpp>
#include <gtest/gtest.h>

namespace
{

using namespace keldo::test;
using keldo::cmp::plg::stabilizerpro::Pb2stabilizerpro;
using keldo::cmp::plg::stabilizerpro::Xbox_message;

// The outcome of one convert() call as plain values, so that EXPECT_EQ can compare whole lists and
// print them.
struct Converted
{
    std::vector<std::string> frames;
    // In the order they were raised, which is the order of the commands; one frame may come with
    // two events, as for the shoulder buttons.
    std::vector<int> events;
    // Parallel to frames: entry i tells about the frame at index i.
    std::vector<bool> ends_movement;
};

// Events arrive through the signal while convert() runs and frames come from its return value, so
// the slot must be connected before the call.
Converted convert(Pb2stabilizerpro& converter, const std::vector<std::string>& commands)
{
    Converted result;
    // Scoped: the converter outlives this call and would emit into a result that is gone.
    const boost::signals2::scoped_connection connection = converter.events().connect(
        [&](Xbox_message event) { result.events.push_back(static_cast<int>(event)); });
    for (const auto& builder : converter.convert(ptz_message(commands)))
    {
        result.frames.push_back(hex(builder->build()));
        result.ends_movement.push_back(builder->ends_movement());
    }
    return result;
}

// The last byte is the sum of the bytes after ff, modulo 256: here 01, and 01 + 20 = 21 for the
// ZOOM_TELE frame.
const std::string camera_stop = "ff 01 00 00 00 00 01";
// Bytes 5 to 7 are the mode flags of roll, up/down and left/right. Their speeds are signed 16-bit
// values, low byte first, at bytes 8, 12 and 16. The last byte sums everything after the fourth
// byte, modulo 256: three flags of 01 give 03.
const std::string all_modes_still = "ff 01 0f 10 01 01 01 00 00 00 00 00 00 00 00 00 00 00 00 03";

// LEFT at 0.5 is 0.5 * 30 / 0.122 = 122.9, cut to 122 = 7a 00, and with the flag 01 the sum is 7b.
// RIGHT and UP are negative: at 1 they give -245 = 0b ff. In the last case the second LEFT
// replaces the first, UP adds 86 ff, and the sum 01 + 01 + 86 + ff + 7a = 201 keeps its low byte
// 01.
TEST(Pb2stabilizerpro, turns_each_kind_of_command_into_its_frames_and_events)
{
    const struct
    {
        std::vector<std::string> commands;
        // Empty where a command is accepted but makes nothing: a zoom with Quantity 0 or -1, or a
        // preset. A zoom without any Quantity does make its frame.
        std::vector<std::string> frames;
        std::vector<int> events;
    } cases[] = {
        {{"Orientation { MyOrientation: LEFT Quantity: 0.5 }"},
         {"ff 01 0f 10 00 00 01 00 00 00 00 00 00 00 00 7a 00 00 00 7b"},
         {11}},
        {{"Orientation { MyOrientation: RIGHT Quantity: 1 }"},
         {"ff 01 0f 10 00 00 01 00 00 00 00 00 00 00 00 0b ff 00 00 0b"},
         {11}},
        {{"Orientation { MyOrientation: UP Quantity: 1.0 }"},
         {"ff 01 0f 10 00 01 00 00 00 00 00 0b ff 00 00 00 00 00 00 0b"},
         {11}},
        {{"Orientation { MyOrientation: DOWN Quantity: 0.25 }"},
         {"ff 01 0f 10 00 01 00 00 00 00 00 3d 00 00 00 00 00 00 00 3e"},
         {11}},
        // Other orientations make the frame and change nothing in it.
        {{"Orientation { MyOrientation: YAW Quantity: 0.5 }"},
         {"ff 01 0f 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
         {11}},
        {{"Stop: true"}, {camera_stop, camera_stop, all_modes_still}, {0}},
        {{"Stop: false"}, {camera_stop, camera_stop, all_modes_still}, {0}},
        // The roll speed of an earlier command stays when a Stop follows.
        {{"ButtonIdPressed: \"DPAD_LEFT\"", "Stop: true"},
         {camera_stop, camera_stop, "ff 01 0f 10 01 00 00 c4 ff 00 00 00 00 00 00 00 00 00 00 c4"},
         {9, 0}},
        {{"ButtonIdPressed: \"DPAD_RIGHT\""},
         {"ff 01 0f 10 01 00 00 3c 00 00 00 00 00 00 00 00 00 00 00 3d"},
         {10}},
        {{"ButtonIdPressed: [\"A\", \"B\", \"Y\", \"DPAD_UP\", \"DPAD_DOWN\", \"dpad_left\", \"X\"]"},
         {"81 01 04 01 03 ff", "81 01 04 01 02 ff", "81 01 04 51 02 ff"},
         {}},
        {{"ButtonIdPressed: [\"RIGHT_SHOULDER\", \"LEFT_SHOULDER\"]"},
         {"ff 01 01 00 00 00 02", "ff 01 00 80 00 00 81"},
         {7, 2, 8, 1}},
        {{"ButtonIdPressed: [\"BACK\", \"START\"]"},
         {"3e 1f 06 25 01 1f 01 00 00 00 21", "3e 1f 06 25 01 1f 00 00 00 00 20"},
         {3, 4}},
        {{"Lens { Action: ZOOM_TELE Quantity: 0 }"}, {}, {}},
        {{"Lens { Action: ZOOM_TELE }"}, {"ff 01 00 20 00 00 21"}, {5}},
        {{"Lens { Action: ZOOM_WIDE Quantity: 0.5 } Lens { Action: FOCUS_FAR Quantity: 1 }"},
         {"ff 01 00 40 00 00 41"},
         {6}},
        {{"Lens { Action: ZOOM_WIDE Quantity: -1 }"}, {}, {}},
        {{"Preset { Value: 3 } Id: \"7\""}, {}, {}},
        // One control frame per message, appended last, with the last values.
        {{"Orientation { MyOrientation: LEFT Quantity: 1 } Lens { Action: ZOOM_TELE }",
          "Orientation { MyOrientation: LEFT Quantity: 0.5 } Orientation { MyOrientation: UP Quantity: 0.5 "
          "}"},
         {"ff 01 00 20 00 00 21", "ff 01 0f 10 00 01 01 00 00 00 00 86 ff 00 00 7a 00 00 00 01"},
         {11, 5, 11, 11}},
    };
    for (const auto& c : cases)
    {
        // A new converter for each case, so that nothing it might keep from one message shows up
        // in the frames of the next.
        Pb2stabilizerpro converter;
        const auto converted = convert(converter, c.commands);
        EXPECT_EQ(converted.frames, c.frames) << testing::PrintToString(c.commands);
        EXPECT_EQ(converted.events, c.events) << testing::PrintToString(c.commands);
    }
}

// Orientation 1 flips the sign of the speeds: LEFT at 0.5 becomes -122, sent as 86 ff, where
// orientation 0 sends 7a 00.
TEST(Pb2stabilizerpro, standing_gimbals_turn_the_other_way)
{
    Pb2stabilizerpro converter;
    converter.set_orientation(1);
    EXPECT_EQ(converter.orientation_sign(), -1);
    EXPECT_EQ(convert(converter, {"Orientation { MyOrientation: LEFT Quantity: 0.5 }"}).frames,
              std::vector<std::string>{"ff 01 0f 10 00 00 01 00 00 00 00 00 00 00 00 86 ff 00 00 86"});
    // Tried while the sign is -1, so that a fall back to the initial sign of 1 would be noticed.
    converter.set_orientation(7);
    EXPECT_EQ(converter.orientation_sign(), -1) << "an unknown orientation changes nothing";
    converter.set_orientation(0);
    EXPECT_EQ(converter.orientation_sign(), 1);
}

TEST(Pb2stabilizerpro, speeds_are_truncated_into_sixteen_bits)
{
    EXPECT_EQ(Pb2stabilizerpro::speed(1.0, 1), 245);
    EXPECT_EQ(Pb2stabilizerpro::speed(0.5, -1), -122);
    EXPECT_EQ(Pb2stabilizerpro::speed(-0.3, 1), -73);
    // 200 * 30 / 0.122 = 49180, whose low 16 bits read as -16356.
    EXPECT_EQ(Pb2stabilizerpro::speed(200.0, 1), -16356);
    // Converting a double that is out of range, or a NaN, straight to an integer is undefined in
    // C++; these two pin the result to 0.
    EXPECT_EQ(Pb2stabilizerpro::speed(1e300, 1), 0);
    EXPECT_EQ(Pb2stabilizerpro::speed(std::nan(""), 1), 0);
}

// The command queue reads this mark when it is full and gives up marked frames last, so a movement
// must not carry it and a stop must.
TEST(Pb2stabilizerpro, only_the_frames_that_end_a_movement_are_marked)
{
    Pb2stabilizerpro converter;
    // Both camera stops and the control frame behind them carry the mark.
    EXPECT_EQ(convert(converter, {"Stop: true"}).ends_movement, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(
        convert(converter, {"Lens { Action: ZOOM_TELE } Orientation { MyOrientation: LEFT Quantity: 1 }"})
            .ends_movement,
        (std::vector<bool>{false, false}));
}

// A message of the wrong type is an error and throws, while a command of a kind the converter does
// not handle just adds no frame.
TEST(Pb2stabilizerpro, refuses_other_messages_and_skips_other_commands)
{
    Pb2stabilizerpro converter;
    EXPECT_THROW(converter.convert(std::make_shared<keldo::cmp::Empty_message>()), keldo::Bad_down_cast);

    auto container = std::make_shared<pbc::BaseType>();
    container->set_sourceid("test");
    container->add_commands()->set_mytype(pbc::commands::Command::SERIAL);
    EXPECT_TRUE(converter.convert(base_type_message(container)).empty());
}

} // namespace
