// json-export and json-inspect through the service program: a recording of
// the File Writer to one JSON array and back to indented entries, the
// counts, and the errors for missing files, bad offsets, oversized length
// prefixes and an output that cannot be written.
#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/util/rec/recording_manager.h"

#include "support/captured_log.h"
#include "support/component/connection_table.h"
#include "support/component/plugin_components.h"
#include "support/data/recording_files.h"
#include "support/read_inputs.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace pbc = pb::container::v1;

struct Command_run
{
    std::string out;
    int exit_code = 0;
};

Command_run run_command(const std::string& command)
{
    Command_run run;
    if (FILE* pipe = ::popen((command + " 2>/dev/null; echo \"EXIT:$?\"").c_str(), "r"))
    {
        char buffer[65536];
        while (std::fgets(buffer, sizeof(buffer), pipe))
            run.out += buffer;
        ::pclose(pipe);
    }
    const auto at = run.out.rfind("EXIT:");
    if (at != std::string::npos)
    {
        run.exit_code = std::stoi(run.out.substr(at + 5));
        run.out.erase(at);
    }
    return run;
}

std::string quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class Jsonify : public testing::Test
{
  protected:
    // A recording of three messages with a sensor each, made by the File Writer.
    Jsonify()
    {
        const fs::path recordings = folder_.path() / "recordings";
        fs::create_directories(recordings);
        auto manager = util::rec::Recording_manager::instance();
        const auto writer = create_plugin("diskio_file_writer_base_type_writer", "writer");
        set_value(*writer, "filename_stem", std::string("rec"));
        set_value(*writer, "recording_location_directory", cmp::Directory_path{recordings});
        set_value(*writer, "maximum_disk_usage_fraction", 1.0);
        Connection_table table;
        table.add(writer);
        EXPECT_TRUE(writer->initialize_component(table.context()));
        EXPECT_TRUE(writer->start_component());
        manager->start_recording();
        for (int i = 0; i < 3; ++i)
        {
            auto message = stamped_message("source" + std::to_string(i), 1000 + i);
            auto& sensor = *message->add_sensors();
            sensor.set_name("temp");
            sensor.set_data(pbc::sensors::Sensor::DOUBLE);
            sensor.add_doublevalue(20.5 + i);
            writer->receive("input", base_type_message(message), {});
        }
        manager->stop_recording();
        EXPECT_TRUE(writer->stop_component());
        const auto directories = subfolders(recordings);
        EXPECT_EQ(directories.size(), 1u);
        stem_ = directories.at(0) / "rec";
    }

    Command_run service(const std::string& options) const
    {
        return run_command("cd " + quoted(folder_.path().string()) +
                           " && APPDATA=" + quoted((folder_.path() / "appdata").string()) + " " +
                           quoted(built_program("keldo_system_service").string()) + " " + options);
    }
    Command_run jq(const std::string& filter, const fs::path& file) const
    {
        return run_command("jq -c " + quoted(filter) + " " + quoted(file.string()));
    }
    fs::path path(const char* extension) const { return fs::path(stem_).concat(extension); }

    // The index of the recording with one more entry pointing at the offset.
    void add_index_entry(std::uint64_t offset) const
    {
        pbc::IndexEntry entry;
        entry.set_offset(offset);
        entry.set_length(10);
        std::string bytes;
        entry.SerializePartialToString(&bytes);
        std::ofstream(path(".idx"), std::ios::binary | std::ios::app)
            << static_cast<char>(bytes.size()) << bytes;
    }

    Temporary_folder folder_;
    fs::path stem_;
};

TEST_F(Jsonify, export_writes_one_array_line_that_matches_the_inspected_entries)
{
    const auto exported = service("--json-export " + quoted(path(".dat").string()));
    EXPECT_EQ(exported.exit_code, 0) << exported.out;
    EXPECT_NE(exported.out.find("\n\nEntries exported:\n valid: 3\n invalid: 0\n\n\n"), std::string::npos)
        << exported.out;
    const std::string text = read_file(path(".json"));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.rfind("[{", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 2), "}]");
    EXPECT_EQ(jq("length", path(".json")).out, "3\n");
    EXPECT_EQ(jq(".[2].Sensors[0].DoubleValue", path(".json")).out, "[22.5]\n");

    // The first entry as json-inspect prints it, four-space indented with sorted keys.
    const auto inspected = service("--json-inspect " + quoted(path(".idx").string()) + " 0");
    EXPECT_EQ(inspected.exit_code, 0);
    ASSERT_EQ(inspected.out.rfind("[0]\n", 0), 0u) << inspected.out;
    EXPECT_EQ(inspected.out.find("[1]"), std::string::npos);
    EXPECT_NE(inspected.out.find("\n    \"Coordinates\": ["), std::string::npos) << inspected.out;
    EXPECT_LT(inspected.out.find("\"Coordinates\""), inspected.out.find("\"SourceId\""));
    write_file(folder_.path() / "first.json", inspected.out.substr(4));
    EXPECT_EQ(run_command("jq -S . " + quoted((folder_.path() / "first.json").string())).out,
              run_command("jq -S '.[0]' " + quoted(path(".json").string())).out);

    // The index path names the same output.
    fs::remove(path(".json"));
    EXPECT_EQ(service("--json-export " + quoted(path(".idx").string())).exit_code, 0);
    EXPECT_EQ(read_file(path(".json")), text);
}

// A link where the output goes is replaced by the output; the file it
// pointed at is never written.
TEST_F(Jsonify, export_replaces_a_link_at_its_output_instead_of_writing_through_it)
{
    const fs::path victim = folder_.path() / "victim.txt";
    write_file(victim, "keep me");
    fs::create_symlink(victim, path(".json"));
    const auto exported = service("--json-export " + quoted(path(".dat").string()));
    EXPECT_EQ(exported.exit_code, 0) << exported.out;
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(path(".json")));
    EXPECT_EQ(jq("length", path(".json")).out, "3\n");
}

TEST_F(Jsonify, inspect_prints_as_many_entries_as_the_count_asks)
{
    struct Case
    {
        std::string count;
        std::vector<std::string> printed;
    };
    for (const Case& c : {Case{"", {"[0]", "[1]"}}, Case{"0", {"[0]"}}, Case{"1", {"[0]"}},
                          Case{"+2", {"[0]", "[1]"}}, Case{"5", {"[0]", "[1]", "[2]"}}})
    {
        const auto run = service("--json-inspect " + quoted(path(".dat").string()) + " " + c.count);
        EXPECT_EQ(run.exit_code, 0);
        std::vector<std::string> printed;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty() && line[0] == '[')
                printed.push_back(line);
        EXPECT_EQ(printed, c.printed) << c.count;
    }
}

TEST_F(Jsonify, an_offset_beyond_the_data_counts_invalid)
{
    add_index_entry(fs::file_size(path(".dat")));
    add_index_entry(1ull << 63);
    const auto run = service("--json-export " + quoted(path(".dat").string()));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find(" valid: 3\n invalid: 2\n"), std::string::npos) << run.out;
    EXPECT_EQ(jq("length", path(".json")).out, "3\n");
}

TEST_F(Jsonify, an_oversized_length_prefix_is_reported_with_the_counts)
{
    // A varint length of 2^31.
    std::ofstream(path(".idx"), std::ios::binary | std::ios::app) << std::string("\x80\x80\x80\x80\x08", 5);
    const auto run = service("--json-export " + quoted(path(".dat").string()));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("keldo: Cast to failed.\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" valid: 0\n invalid: 0\n"), std::string::npos) << run.out;
}

TEST_F(Jsonify, missing_files_and_an_unwritable_output_end_with_minus_one)
{
    const std::string missing = (folder_.path() / "a&\"b.dat").string();
    const auto exported = service("--json-export " + quoted(missing));
    EXPECT_EQ(exported.exit_code, 255);
    EXPECT_EQ(exported.out, "\n\n Error: \njson-export: the file: " + missing + " does not exist.\n\n\n");
    const auto inspected = service("--json-inspect " + quoted(missing));
    EXPECT_EQ(inspected.exit_code, 255);
    const std::string in_quotes = "\"" + folder_.path().string() + "/a&&&\"b.dat\"";
    EXPECT_EQ(inspected.out, "\n\n Error: \njson-inspect: the file: " + in_quotes + " does not exist.\n\n\n");

    const auto not_a_count = service("--json-inspect " + quoted(path(".dat").string()) + " many");
    EXPECT_EQ(not_a_count.exit_code, 255);
    EXPECT_NE(not_a_count.out.find("json-inspect: the count many is not a number: "), std::string::npos)
        << not_a_count.out;

    fs::create_directories(path(".json"));
    const auto blocked = service("--json-export " + quoted(path(".dat").string()));
    EXPECT_EQ(blocked.exit_code, 255);
    EXPECT_NE(blocked.out.find("json-export: could not write the file: " + path(".json").string()),
              std::string::npos)
        << blocked.out;
}

// The recording's index and data and the export's output are opened only as
// regular files: an index that is a FIFO (with or without a writer, also
// through a link), a folder, a socket or a device is named and read as no
// entries, and a FIFO where the output goes is not written; nothing waits.
TEST_F(Jsonify, files_that_are_no_regular_files_are_named_and_never_waited_on)
{
    const std::string index = read_file(path(".idx"));
    for (const auto& input : read_inputs())
    {
        if (input.refused != util::File_read_failure::Kind::Not_regular)
            continue;
        SCOPED_TRACE(input.name);
        fs::remove(path(".idx"));
        {
            Held_inputs held;
            if (!make_read_input(input, path(".idx"), held))
                continue;
            const auto run = service("--json-export " + quoted(path(".dat").string()));
            EXPECT_NE(run.out.find("'" + path(".idx").string() + "' is not a regular file.\n"),
                      std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find(" valid: 0\n invalid: 0\n"), std::string::npos) << run.out;
        }
        fs::remove_all(path(".idx"));
        fs::remove(path(".idx").parent_path() / "linked");
    }
    write_file(path(".idx"), index);

    fs::remove(path(".json"));
    ASSERT_EQ(::mkfifo(path(".json").c_str(), 0600), 0);
    const auto blocked = service("--json-export " + quoted(path(".dat").string()));
    EXPECT_EQ(blocked.exit_code, 255);
    EXPECT_NE(blocked.out.find("json-export: could not write the file: " + path(".json").string()),
              std::string::npos)
        << blocked.out;
}

} // namespace
} // namespace keldo::test
