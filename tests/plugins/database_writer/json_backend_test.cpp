// The JSON back-end: one line of compact protobuf JSON per message, appended
// across runs, as jq and Debian's python3-protobuf read it; texts that are not
// UTF-8, a torn last line and a failed write.
#include "writer_support.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/file_text.h"
#include "support/read_inputs.h"
#include "support/service/python_schema_classes.h"
#include "support/special_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>

namespace keldo::test
{
namespace
{

// Parses every line with json_format.Parse and compares it with the
// message of the same place in the file of serialized messages (each with
// a four-byte length before it); prints "equal N" or the first difference.
const char* const check_script = R"(import sys, struct, json
sys.path.insert(0, sys.argv[1])
from google.protobuf import json_format
from keldo.pb.container.v1 import BaseType_pb2
from keldo.pb.container.v1.coordinates import Time_pb2, Geographic_pb2
expected = []
data = open(sys.argv[3], 'rb').read()
while data:
    (length,) = struct.unpack('<I', data[:4])
    message = BaseType_pb2.BaseType()
    message.ParseFromString(data[4:4 + length])
    expected.append(message)
    data = data[4 + length:]
lines = open(sys.argv[2]).read().splitlines()
if len(lines) != len(expected):
    print('count', len(lines), len(expected))
    sys.exit()
for i, line in enumerate(lines):
    parsed = json_format.Parse(line, BaseType_pb2.BaseType())
    if parsed != expected[i]:
        print('differs', i, line)
        sys.exit()
print('equal', len(lines))
)";

TEST(Json_backend, appends_one_compact_line_per_message_across_runs)
{
    const Temporary_folder folder;
    const auto file = folder.path() / "out.json";
    std::vector<pbc::BaseType> sent;
    for (int run = 0; run < 2; ++run)
    {
        Writer writer("json", file.string(), "1_1", 2);
        ASSERT_TRUE(writer.start());
        for (int i = 0; i < 3; ++i)
        {
            auto message = message_from("run" + std::to_string(run) + "-" + std::to_string(i));
            add_time(message, 1700000000000000 + i);
            add_geographic(message, 1.5, -2.25);
            auto& sensor = add_double_sensor(message, "temperature", {20.5, 21});
            sensor.add_unsignedlongvalue(std::uint64_t(1) << 63);
            sensor.add_strvalue("quote \" and line\nfeed");
            ASSERT_TRUE(writer.send(message));
            sent.push_back(message);
        }
        // The third message waits in the buffer until the stop.
        ASSERT_TRUE(writer.stop());
    }

    EXPECT_EQ(command_output_lines("wc -l < " + shell_quoted(file.string())),
              (std::vector<std::string>{"6"}));
    // Exactly one object per line, each line compact (jq -c prints it unchanged but for number forms).
    EXPECT_EQ(command_output_lines("jq -c type " + shell_quoted(file.string()) + " 2>&1"),
              std::vector<std::string>(6, "\"object\""));
    EXPECT_EQ(command_output_lines("jq -c . " + shell_quoted(file.string()) + " | wc -l"),
              (std::vector<std::string>{"6"}));
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
    {
        EXPECT_EQ(line.find(": "), std::string::npos) << line;
        EXPECT_NE(line.find("\"[keldo.pb.container.v1.coordinates.Time.coordinate]\":{"), std::string::npos)
            << line;
    }

    const auto serialized = folder.path() / "sent.bin";
    {
        std::ofstream out(serialized, std::ios::binary);
        for (const auto& message : sent)
        {
            const std::string bytes = message.SerializeAsString();
            const auto length = static_cast<std::uint32_t>(bytes.size());
            const char prefix[4] = {static_cast<char>(length), static_cast<char>(length >> 8),
                                    static_cast<char>(length >> 16), static_cast<char>(length >> 24)};
            out.write(prefix, 4);
            out << bytes;
        }
    }
    const Python_schema_classes classes(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT, "keldo/pb/container/v1");
    ASSERT_TRUE(classes.ready());
    std::ofstream(folder.path() / "check.py") << check_script;
    EXPECT_EQ(command_output_lines(std::string(KELDO_TEST_PYTHON) + " " +
                                   shell_quoted((folder.path() / "check.py").string()) + " " +
                                   shell_quoted(classes.path().string()) + " " + shell_quoted(file.string()) +
                                   " " + shell_quoted(serialized.string()) + " 2>&1"),
              (std::vector<std::string>{"equal 6"}));
}

TEST(Json_backend, a_file_that_cannot_be_opened_is_reported_with_the_messages_lost)
{
    const Temporary_folder folder;
    const auto file = folder.path() / "missing" / "out.json";
    Captured_log log(log::Severity::Error);
    Writer writer("json", file.string(), "1_1", 2);
    ASSERT_TRUE(writer.start());
    ASSERT_TRUE(writer.send(message_from("a")));
    ASSERT_TRUE(writer.send(message_from("b")));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Could not open the JSON file '" + file.string() +
                                                        "': 2 messages not written."}));
}

// A path that names a folder or a socket cannot be opened, and neither can
// a FIFO (also through a link) that nobody has open for reading: nothing
// waits, and every message is reported lost.
TEST(Json_backend, a_path_that_is_no_regular_file_never_holds_the_writer)
{
    constexpr int many = 20000; // far more lines than a pipe's 64 KiB hold
    for (const auto& input : read_inputs())
    {
        const std::string name = input.name;
        const bool fifo = name == "fifo without a writer" || name == "link to a fifo";
        if (!fifo && name != "folder" && name != "socket")
            continue;
        SCOPED_TRACE(name);
        const Temporary_folder folder;
        const auto file = folder.path() / "out.json";
        Held_inputs held;
        ASSERT_TRUE(make_read_input(input, file, held));
        Captured_log log(log::Severity::Error);
        const int messages = fifo ? many : 2;
        Writer writer("json", file.string(), "1_1", messages);
        ASSERT_TRUE(writer.start());
        for (int i = 0; i < messages; ++i)
            ASSERT_TRUE(writer.send(message_from("a")));
        EXPECT_EQ(log.messages(),
                  (std::vector<std::string>{"Could not open the JSON file '" + file.string() +
                                            "': " + std::to_string(messages) + " messages not written."}));
    }
}

// Every message whose line reaches no reader is reported lost, and counted:
// a FIFO that nobody opened for reading (also through a link) takes no line
// (the open for writing says so), one whose reader never reads takes what
// its pipe holds, and a folder takes nothing. One buffer per message, so that
// the failures repeat: they come through the writer's throttle, a few lines
// whose counts (the stop's closing line with them) add up to every message
// lost, never one line per buffer.
TEST(Json_backend, every_line_that_reaches_no_reader_is_reported_lost_through_the_throttle)
{
    struct Row
    {
        const char* name;
        int messages;
        // Makes the target; the FIFO's reader where the row has one.
        std::function<std::unique_ptr<Read_fifo>(const std::filesystem::path&)> make;
        // The lines that reach the reader: nothing when that depends on the pipe.
        std::optional<std::size_t> delivered;
    };
    const Row rows[] = {
        {"FIFO without a reader", 20,
         [](const std::filesystem::path& p)
         {
             EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
             return nullptr;
         },
         0},
        {"link to a FIFO without a reader", 20,
         [](const std::filesystem::path& p)
         {
             EXPECT_EQ(::mkfifo((p.parent_path() / "linked").c_str(), 0600), 0);
             std::filesystem::create_symlink("linked", p);
             return nullptr;
         },
         0},
        {"FIFO with a reader", 20,
         [](const std::filesystem::path& p) { return std::make_unique<Read_fifo>(p); }, 20},
        // Far more lines than a pipe's 64 KiB hold, read only afterwards.
        {"FIFO whose reader does not read", 20000,
         [](const std::filesystem::path& p) { return std::make_unique<Read_fifo>(p); }, std::nullopt},
        {"folder", 2000,
         [](const std::filesystem::path& p)
         {
             std::filesystem::create_directory(p);
             return nullptr;
         },
         0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Temporary_folder folder;
        const auto file = folder.path() / "out.json";
        auto reader = row.make(file);
        Captured_log log(log::Severity::Error);
        Writer writer("json", file.string(), "1_1", 1);
        ASSERT_TRUE(writer.start());
        for (int i = 0; i < row.messages; ++i)
            ASSERT_TRUE(writer.send(message_from("a")));
        ASSERT_TRUE(writer.stop());
        const std::string received = reader ? reader->received(1 << 20, std::chrono::milliseconds(200)) : "";
        const auto delivered = static_cast<std::size_t>(std::count(received.begin(), received.end(), '\n'));
        const auto messages = log.messages();
        EXPECT_EQ(delivered + reported_lost(messages), static_cast<std::size_t>(row.messages))
            << delivered << " delivered; " << testing::PrintToString(messages);
        EXPECT_LE(messages.size(), 2u) << testing::PrintToString(messages);
        if (row.delivered)
        {
            EXPECT_EQ(delivered, *row.delivered);
        }
    }
}

// json.loads of Debian's Python on every line of the file: "ok" or "torn"
// per line, then each line's "SourceId".
std::vector<std::string> parsed_lines(const std::filesystem::path& file)
{
    const std::string script = "import json, sys\n"
                               "for line in open(sys.argv[1], encoding='utf-8').read().split('\\n')[:-1]:\n"
                               "    try:\n"
                               "        print('ok', json.loads(line).get('SourceId'))\n"
                               "    except ValueError:\n"
                               "        print('torn')\n";
    const auto check = file.parent_path() / "lines.py";
    std::ofstream(check) << script;
    return command_output_lines(std::string(KELDO_TEST_PYTHON) + " " + shell_quoted(check.string()) + " " +
                                shell_quoted(file.string()) + " 2>&1");
}

// Texts that are not UTF-8 (or hold a NUL) are stored by the back-ends' one
// rule: the line stays valid JSON and the buffer lands whole.
TEST(Json_backend, a_text_that_is_not_utf8_keeps_its_line_valid_json)
{
    const Temporary_folder folder;
    const auto file = folder.path() / "out.json";
    {
        Writer writer("json", file.string(), "1_1", 10);
        ASSERT_TRUE(writer.start());
        for (int i = 0; i < 9; ++i)
            ASSERT_TRUE(writer.send(message_from("m" + std::to_string(i))));
        ASSERT_TRUE(writer.send(message_from(std::string("bad\xFF\0end", 8))));
    }
    const auto lines = parsed_lines(file);
    ASSERT_EQ(lines.size(), 10u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[8], "ok m8");
    EXPECT_EQ(lines[9], "ok bad\\xFF\\x00end");
}

// After a kill in the middle of a line (the file ends without a line end),
// the next run begins on a line of its own: only the torn line is lost.
TEST(Json_backend, a_run_after_a_torn_last_line_starts_on_a_new_line)
{
    const Temporary_folder folder;
    const auto file = folder.path() / "out.json";
    write_text(file, "{\"SourceId\":\"before\"}\n{\"SourceId\":\"to");
    {
        Writer writer("json", file.string(), "1_1", 0);
        ASSERT_TRUE(writer.start());
        ASSERT_TRUE(writer.send(message_from("after1")));
        ASSERT_TRUE(writer.send(message_from("after2")));
    }
    EXPECT_EQ(parsed_lines(file), (std::vector<std::string>{"ok before", "torn", "ok after1", "ok after2"}));
}

// A write that fails (a full device) reports every message of its buffer.
TEST(Json_backend, a_failed_write_reports_the_messages_it_lost)
{
    Captured_log log(log::Severity::Error);
    Writer writer("json", "/dev/full", "1_1", 3);
    ASSERT_TRUE(writer.start());
    for (const char* source : {"a", "b", "c"})
        ASSERT_TRUE(writer.send(message_from(source)));
    ASSERT_EQ(log.messages().size(), 1u) << testing::PrintToString(log.messages());
    EXPECT_EQ(log.messages()[0],
              "Exception: Could not write the JSON file '/dev/full': No space left on device (3 messages not "
              "written)");
}

} // namespace
} // namespace keldo::test
