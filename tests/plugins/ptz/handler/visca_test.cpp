// VISCA: the commands built for each PTZ command, the replies read, and the
// writer's waits against a camera on the other end of a pseudo-terminal.
#include "ptz_test_support.h"

#include "protocol/visca/visca.h"

#include "support/captured_log.h"
#include "support/log_lines.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{

using namespace keldo::test;
using keldo::ptc::ptz::VISCA;
using namespace std::chrono_literals;

std::vector<VISCA::Bytes> commands_of(const std::string& command, std::string* notes = nullptr)
{
    std::ostringstream out;
    auto built = VISCA::build_commands(ptz(command), out);
    if (notes)
        *notes = out.str();
    return built;
}

std::vector<VISCA::Bytes> hex_list(const std::vector<std::string>& hex)
{
    std::vector<VISCA::Bytes> out;
    for (const auto& h : hex)
        out.push_back(hex_bytes(h));
    return out;
}

TEST(Visca, builds_drive_zoom_and_focus_commands)
{
    struct Case
    {
        std::string command;
        std::vector<std::string> sent;
        std::string notes;
    };
    const std::vector<Case> cases = {
        {"Id: \"1\" Orientation { MyOrientation: LEFT Quantity: 0.5 }",
         {"81 01 06 01 0a 00 01 03 ff"},
         "DRIVE::LEFT\n"},
        {"Id: \"1\" Orientation { MyOrientation: UP Quantity: 1 }",
         {"81 01 06 01 00 14 03 01 ff"},
         "DRIVE::UP\n"},
        {"Id: \"1\" Orientation { MyOrientation: LEFT Quantity: 0.5 } Orientation { MyOrientation: UP "
         "Quantity: 1 }",
         {"81 01 06 01 0a 14 01 01 ff"},
         "DRIVE::LEFT\nDRIVE::UP\n"},
        {"Id: \"1\" Orientation { MyOrientation: LEFT }", {"81 01 06 01 00 00 01 03 ff"}, "DRIVE::LEFT\n"},
        {"Id: \"1\" Orientation { MyOrientation: LEFT Quantity: 0 }",
         {"81 01 06 01 00 00 03 03 ff"},
         "change horizontal_drive to DRIVE::STOP\n"},
        {"Id: \"1\" Stop: true", {"81 01 04 07 00 ff", "81 01 06 01 00 00 03 03 ff"}, ""},
        {"Id: \"1\" Lens { Action: ZOOM_TELE }", {"81 01 04 07 02 ff"}, "ZOOM::TELE\n"},
        {"Id: \"1\" Lens { Action: ZOOM_WIDE }", {"81 01 04 07 03 ff"}, "ZOOM::WIDE\n"},
        {"Id: \"1\" Lens { Action: FOCUS_FAR }", {"81 01 04 08 02 ff"}, "FOCUS::FAR\n"},
        {"Id: \"1\" Lens { Action: FOCUS_NEAR }", {"81 01 04 08 03 ff"}, "FOCUS::NEAR\n"},
        {"Id: \"1\" Lens { Action: ZOOM_TELE } Lens { Action: FOCUS_NEAR }",
         {"81 01 04 08 03 ff"},
         "FOCUS::NEAR\n"},
        {"Id: \"1\" Lens { Action: ZOOM_TELE Quantity: 0 }", {"81 01 04 07 00 ff"}, "change to ZOOM::STOP\n"},
        {"Id: \"1\" Lens { Action: IRIS_OPEN }", {}, ""},
        {"Id: \"1\" Orientation { MyOrientation: YAW Quantity: 0.3 }", {"81 01 06 01 00 00 03 03 ff"}, ""},
        // The stop of the lens goes first, the drive after it.
        {"Id: \"1\" Orientation { MyOrientation: DOWN Quantity: 0.7 } Lens { Action: FOCUS_FAR Quantity: 0 "
         "}",
         {"81 01 04 08 00 ff", "81 01 06 01 00 0e 03 02 ff"},
         "DRIVE::DOWN\n"},
        {"Id: \"9\" Lens { Action: ZOOM_WIDE }", {"81 01 04 07 03 ff"}, "ZOOM::WIDE\n"},
        {"Lens { Action: ZOOM_WIDE }", {"80 01 04 07 03 ff"}, "ZOOM::WIDE\n"},
    };
    for (const auto& c : cases)
    {
        std::string notes;
        EXPECT_EQ(commands_of(c.command, &notes), hex_list(c.sent)) << c.command;
        EXPECT_EQ(notes, c.notes) << c.command;
    }
}

// Speeds stay within the protocol's range (pan 0x01 to 0x18, tilt 0x01 to
// 0x14), so that no speed byte reads as a terminator (0xFF) or another byte.
TEST(Visca, speeds_are_clamped_to_the_protocol_range)
{
    struct Case
    {
        std::string orientation;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"MyOrientation: LEFT Quantity: 12.75", "81 01 06 01 18 00 01 03 ff"},
        {"MyOrientation: DOWN Quantity: 12.7", "81 01 06 01 00 14 03 02 ff"},
        {"MyOrientation: RIGHT Quantity: nan", "81 01 06 01 01 00 02 03 ff"},
        {"MyOrientation: UP Quantity: -3", "81 01 06 01 00 01 03 01 ff"},
        {"MyOrientation: RIGHT Quantity: inf", "81 01 06 01 18 00 02 03 ff"},
        {"MyOrientation: UP Quantity: 0.01", "81 01 06 01 00 01 03 01 ff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commands_of("Id: \"1\" Orientation { " + c.orientation + " }"), hex_list({c.sent}))
            << c.orientation;
}

TEST(Visca, reads_replies)
{
    VISCA writer;
    std::string buffer;
    std::vector<VISCA::Bytes> seen;
    const auto take = [&](const std::string& hex)
    {
        const auto bytes = chars(hex);
        writer.take_replies(buffer, bytes.data(), bytes.size(),
                            [&](const VISCA::Bytes& r) { seen.push_back(r); });
    };
    take("90 41 ff");
    EXPECT_EQ(writer.reply_state(), VISCA::acknowledged);
    take("90 51");
    EXPECT_EQ(writer.reply_state(), VISCA::acknowledged);
    take("ff ff 90 60 02 ff");
    EXPECT_EQ(writer.reply_state(), VISCA::error);
    {
        Captured_log log;
        take("a0 07 ff");
        EXPECT_EQ(log.take(""), "0xa0, 0x7, 0xff, \n");
    }
    EXPECT_EQ(writer.reply_state(), VISCA::error);
    // The lone terminator is dropped, every longer reply is reported.
    EXPECT_EQ(seen, hex_list({"90 41 ff", "90 51 ff", "90 60 02 ff", "a0 07 ff"}));
    // Bytes without a terminator are kept only up to a bound.
    const std::string noise(VISCA::reply_limit + 1, 'x');
    writer.take_replies(buffer, noise.data(), noise.size(), [](const VISCA::Bytes&) {});
    EXPECT_TRUE(buffer.empty());
}

TEST(Visca, handler_as_incoming_emits_one_empty_command_per_reply)
{
    Emitted emitted;
    keldo::cmp::plg::ptz::handler::protocol::visca::VISCA handler(emitted.callback());
    const auto bytes = chars("ff 90 41 ff 90 51 ff 90");
    handler.decode(bytes.data(), bytes.size());
    EXPECT_EQ(emitted.commands, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(handler.writer().reply_state(), VISCA::completed);
    EXPECT_TRUE(handler.encode(ptz("Lens { Action: IRIS_OPEN }")).empty());
}

// The camera script answers each command with an acknowledgement and, after
// a delay, a completion; the writer waits for it before the next command.
class Visca_camera : public ::testing::Test
{
  protected:
    void start_camera(const std::string& mode)
    {
        pair_ = std::make_unique<Pty_pair>(folder_.path());
        port_ = std::make_shared<VISCA::Port>(context_, pair_->a(), 9600);
        port_->start();
        const std::string command = std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_DEVICES +
                                    "/visca_camera.py " + pair_->b() + " " + mode + " " +
                                    (folder_.path() / "camera.log").string() + " &";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(folder_.path() / "camera.log"); }));
    }
    std::vector<std::string> camera_log() const
    {
        std::ifstream in(folder_.path() / "camera.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    Temporary_folder folder_;
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> context_ =
        keldo::ext::bst::asio::Io_service_context::make_fixed(1);
    std::unique_ptr<Pty_pair> pair_;
    std::shared_ptr<VISCA::Port> port_;
};

TEST_F(Visca_camera, completions_end_the_waits_and_encode_does_not_block)
{
    start_camera("answer:0.05");
    {
        VISCA writer;
        writer.set_serial_port(port_);
        Captured_log log;
        const auto start = std::chrono::steady_clock::now();
        writer.write_commands(ptz("Id: \"1\" Stop: true"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms) << "encode does not wait for the camera";
        ASSERT_TRUE(wait_until([&] { return camera_log().size() == 2; }));
        std::this_thread::sleep_for(150ms);
        const std::string printed = log.take("");
        EXPECT_EQ(printed.find("WAIT FOR STATE TIMEOUT"), std::string::npos) << printed;
        EXPECT_EQ(camera_log(),
                  (std::vector<std::string>{"81 01 04 07 00 ff", "81 01 06 01 00 00 03 03 ff"}));
    }
    port_->stop();
}

TEST_F(Visca_camera, a_silent_camera_gives_the_timeout_line_and_a_full_queue_drops_the_oldest)
{
    keldo::test::Captured_log log;
    start_camera("silent");
    VISCA writer;
    writer.set_serial_port(port_);
    writer.write_commands(ptz("Id: \"1\" Lens { Action: ZOOM_TELE }"));
    std::this_thread::sleep_for(400ms);
    // The change, then the camera's silence: a record each.
    const std::string printed = log.take("");
    EXPECT_NE(printed.find("ZOOM::TELE\nWAIT FOR STATE TIMEOUT\n"), std::string::npos) << printed;
    for (std::size_t i = 0; i < VISCA::queue_limit + 5; ++i)
        writer.write_commands(ptz("Id: \"1\" Lens { Action: ZOOM_WIDE }"));
    writer.write_commands(ptz("Id: \"1\" Stop: true"));
    // Of the many changes alike, a few are told whole.
    EXPECT_LE(count_lines(log, "Debug", "ZOOM::WIDE"), 10) << testing::PrintToString(log.messages());
    EXPECT_GE(count_lines(log, "Debug", "ZOOM::WIDE"), 1) << testing::PrintToString(log.messages());
    EXPECT_GE(writer.dropped_lists(), 5u);
    EXPECT_TRUE(
        log.contains("VISCA: 1 command lists dropped; the camera takes them slower than they arrive (1 "
                     "dropped in all)."))
        << testing::PrintToString(log.messages());
}

} // namespace
