// Writers that name their files alike on one Recording Location, in the real
// keldo_system_service: two File Readers play the takes of two cameras into
// two writers of each kind (two File Writers of one stem, two SHA-256 File
// Writers, a File Writer and a SHA-256 File Writer of one stem, two Image
// Writers of messages with one source id). Each camera must come out whole,
// in files of its own: the first writer under the names it asked for, the
// second under the same names stamped with the time of its first message.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/command_output.h"
#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/service/built_client.h"
#include "support/service/client_requests.h"
#include "support/service/controlled_service_test.h"
#include "support/service/replayed_chain.h"
#include "support/service/service_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <jansson.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <regex>
#include <set>

namespace keldo::test
{
namespace
{
namespace fs = std::filesystem;

const std::string location_type = "keldo::cmp::plg::diskio::recording_location::Recording_location";
const std::string reader_type = "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader";
const std::string file_writer = "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer";
const std::string sha256_writer =
    "keldo::cmp::plg::diskio::file_writer::base_type_writer_sha256::Base_type_writer_sha256";
const std::string image_writer = "keldo::xtn::diskio::Diskio_image_writer";

constexpr int messages_per_take = 40;

// Grabber UTC time of a camera's message: camera 0 from 2027-01-01
// 00:00:00, camera 1 an hour later, 25 ms apart.
std::uint64_t grabbing_time(int camera, int i)
{
    return (1798761600ull + 3600ull * static_cast<unsigned>(camera)) * 1000000 +
           static_cast<unsigned>(i) * 25000ull;
}

// What a second writer's names carry: the time of its first message.
std::string stamp_of(int camera)
{
    const std::time_t seconds = static_cast<std::time_t>(grabbing_time(camera, 0) / 1000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
    return text;
}

std::string payload(int camera, int i)
{
    return "camera " + std::to_string(camera) + " message " + std::to_string(i) + std::string(200, '.');
}

// The camera and number of a payload; camera -1 when it is none.
std::pair<int, int> read_payload(const std::string& bytes)
{
    int camera = -1, i = -1;
    if (std::sscanf(bytes.c_str(), "camera %d message %d", &camera, &i) != 2 || bytes != payload(camera, i))
        return {-1, -1};
    return {camera, i};
}

struct Writers
{
    const char* name;
    std::string types[2];
};

const Writers rows[] = {
    {"two File Writers", {file_writer, file_writer}},
    {"two SHA-256 File Writers", {sha256_writer, sha256_writer}},
    {"a File Writer and a SHA-256 File Writer", {file_writer, sha256_writer}},
    {"two Image Writers", {image_writer, image_writer}},
};

// The name each row's writers ask for: the File Writers' stem, the source
// id that the Image Writers name their files after.
std::string name_of_row(std::size_t row)
{
    return "row" + std::to_string(row);
}

class Writers_of_one_name : public With_built_client<Controlled_service_test>
{
  protected:
    fs::path in_root() const { return folder_.path() / "takes"; }
    fs::path out_root() const { return folder_.path() / "recordings"; }

    // The disk I/O extension alone, as the host finds it.
    fs::path extensions() const
    {
        const fs::path copy = folder_.path() / "extensions" / "diskio";
        fs::create_directories(copy);
        for (const char* file : {"keldo_xtn_diskio.so", "extension_settings.json"})
            fs::copy_file(fs::path(KELDO_TEST_EXTENSION_DIR) / "diskio" / file, copy / file,
                          fs::copy_options::overwrite_existing);
        return copy.parent_path();
    }

    // Each camera of each row as a take, and the pipeline that plays them
    // into the rows' writers on one Recording Location.
    fs::path prepare()
    {
        fs::create_directories(out_root());
        std::string settings = component(1, "takes", location_type,
                                         property("recording_location_directory", in_root().string())) +
                               component(2, "recordings", location_type,
                                         property("recording_location_directory", out_root().string()) +
                                             property("maximum_disk_usage_fraction", "1"));
        for (std::size_t row = 0; row < std::size(rows); ++row)
            for (int camera = 0; camera < 2; ++camera)
            {
                const std::string take = name_of_row(row) + "_camera" + std::to_string(camera);
                write_take(in_root() / "take", take, messages_per_take,
                           [&](int i)
                           {
                               auto message = stamped_message(name_of_row(row), grabbing_time(camera, i));
                               auto* item = message->add_data();
                               item->set_dataid("d");
                               item->set_buffer(payload(camera, i));
                               return message;
                           });
                const int reader = 10 + 2 * static_cast<int>(2 * row + static_cast<std::size_t>(camera));
                const std::string& type = rows[row].types[camera];
                settings +=
                    component(reader, "reader_" + take, reader_type,
                              property("filename_stem", take) + property("recording_directory", "take") +
                                  property("loop", "0") + property("interval_duration", "0.025")) +
                    component(reader + 1, "writer_" + take, type,
                              type == image_writer ? std::string()
                                                   : property("filename_stem", name_of_row(row))) +
                    connection(1, "file_reader_output", reader, "recording_location_input") +
                    connection(reader, "output", reader + 1, "input") +
                    connection(reader + 1, "recording_location_output", 2, "file_writer_input");
            }
        const fs::path file = folder_.path() / "writers.kdp";
        EXPECT_TRUE(pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(settings)), file));
        return file;
    }
};

// The camera of each record of a recording's files, in order, when the data
// file holds whole records only and the index points at each of them; what
// is wrong otherwise.
struct Read_recording
{
    int camera = -1;
    std::vector<int> numbers;
    std::string fault;
};

Read_recording read_recording(const fs::path& data_file)
{
    Read_recording read;
    const auto records = data_records(data_file);
    const fs::path index_file = fs::path(data_file).replace_extension(".idx");
    const auto entries = index_records(index_file);
    std::uint64_t end = 0;
    for (std::size_t r = 0; r < records.size(); ++r)
    {
        pb::container::v1::BaseType message;
        if (!message.ParseFromString(records[r].payload) || message.data_size() != 1)
            return read.fault = "record " + std::to_string(r) + " does not decode", read;
        const auto [camera, i] = read_payload(message.data(0).buffer());
        if (camera < 0 || (read.camera >= 0 && camera != read.camera))
            return read.fault = "record " + std::to_string(r) + " is of another camera", read;
        read.camera = camera;
        read.numbers.push_back(i);
        if (r >= entries.size() || entries[r].entry.offset() != records[r].offset ||
            entries[r].entry.length() != records[r].payload.size())
            return read.fault = "index entry " + std::to_string(r) + " does not point at its record", read;
        end = records[r].offset + 4 + records[r].payload.size();
    }
    if (end != fs::file_size(data_file) || entries.size() != records.size() ||
        (entries.empty() ? 0 : entries.back().end) != fs::file_size(index_file))
        read.fault = "bytes that are no whole record or entry";
    return read;
}

std::vector<int> every_number()
{
    std::vector<int> numbers;
    for (int i = 0; i < messages_per_take; ++i)
        numbers.push_back(i);
    return numbers;
}

// Which camera wrote under the names asked for, and which under stamped
// ones: every file of the row's recordings (data, index, digest), each
// camera's messages all in order in a recording of its own.
void check_recordings(const fs::path& directory, std::size_t row, const std::set<std::string>& names)
{
    const std::string wanted = name_of_row(row);
    std::set<std::string> expected;
    std::set<int> cameras;
    for (const auto& name : names)
    {
        if (fs::path(name).extension() != ".dat")
            continue;
        SCOPED_TRACE(name);
        const auto read = read_recording(directory / name);
        ASSERT_EQ(read.fault, "");
        ASSERT_GE(read.camera, 0);
        EXPECT_EQ(read.numbers, every_number());
        cameras.insert(read.camera);
        const std::string stem = fs::path(name).stem().string();
        EXPECT_TRUE(stem == wanted || stem == wanted + "_" + stamp_of(read.camera));
        expected.insert({stem + ".dat", stem + ".idx"});
        if (rows[row].types[read.camera] == sha256_writer)
        {
            expected.insert(stem + ".dat.sha256");
            const auto digest = command_output_lines("sha256sum '" + (directory / name).string() + "'");
            ASSERT_EQ(digest.size(), 1u);
            EXPECT_EQ(read_file(directory / (name + ".sha256")), digest[0].substr(0, 64) + "\n");
        }
    }
    EXPECT_EQ(cameras, (std::set<int>{0, 1}));
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(names.count(wanted + ".dat")) << "the first writer keeps its names";
}

// The same for Image Writers: each item a file of the camera's names, the
// items of each camera all there, and a meta file per camera that lists
// exactly its files.
void check_images(const fs::path& directory, std::size_t row, const std::set<std::string>& names)
{
    const std::string wanted = name_of_row(row);
    std::map<int, std::string> names_of;
    std::map<int, std::set<std::string>> stems_of;
    std::map<int, std::vector<int>> numbers_of;
    const std::regex item_name(R"((\d{4})_)" + wanted + R"(((_\d{8}T\d{6})?)\.dat)");
    for (const auto& name : names)
    {
        std::smatch match;
        if (!std::regex_match(name, match, item_name))
            continue;
        SCOPED_TRACE(name);
        const auto [camera, i] = read_payload(read_file(directory / name));
        ASSERT_GE(camera, 0) << "the item of another writer or of none";
        EXPECT_EQ(std::stoi(match[1]), i + 1);
        numbers_of[camera].push_back(i);
        stems_of[camera].insert(fs::path(name).stem().string());
        const std::string suffix = match[2];
        EXPECT_TRUE(suffix.empty() || suffix == "_" + stamp_of(camera));
        const auto [known, fresh] = names_of.emplace(camera, suffix);
        EXPECT_EQ(known->second, suffix) << "one camera under one name";
    }
    ASSERT_EQ(names_of.size(), 2u);
    EXPECT_NE(names_of[0], names_of[1]);
    std::size_t metas = 0;
    for (int camera = 0; camera < 2; ++camera)
    {
        EXPECT_EQ(numbers_of[camera], every_number()) << "camera " << camera;
        const std::string meta = "meta_" + wanted + names_of[camera] + ".json";
        SCOPED_TRACE(meta);
        metas += names.count(meta);
        json_error_t error;
        json_t* document = json_load_file((directory / meta).c_str(), 0, &error);
        ASSERT_NE(document, nullptr) << error.text;
        std::set<std::string> listed;
        const char* key = nullptr;
        json_t* value = nullptr;
        json_object_foreach(json_object_get(document, "entries"), key, value) listed.insert(key);
        json_decref(document);
        EXPECT_EQ(listed, stems_of[camera]);
    }
    EXPECT_EQ(names.size(), 2u * messages_per_take + metas);
}

TEST_F(Writers_of_one_name, on_one_recording_location_each_writer_records_whole_into_files_of_its_own)
{
    const fs::path pipeline = prepare();
    auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string(),
                          "--extensions-path", extensions().string()});
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + pipeline.string()})[0], R"("errors": [])"))
        << service->output();
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
    // Recording runs before the readers play, so that every message is recorded.
    ASSERT_TRUE(contains(client({request(63, 2)})[0], R"("errors": [])"));
    const auto started = start_once_settled([this](const auto& c) { return client(c); }, 3);
    ASSERT_TRUE(started.settled && contains(started.text, R"("errors": [])")) << started.text;

    // Each row's files, grouped by row, once every camera has been played
    // (its readers have sent their last message).
    const auto files_of_rows = [&]
    {
        std::map<std::size_t, std::set<std::string>> files;
        for (const auto& directory : subfolders(out_root()))
            for (const auto& entry : fs::directory_iterator(directory))
            {
                const std::string name = entry.path().filename().string();
                for (std::size_t row = 0; row < std::size(rows); ++row)
                    if (name.find(name_of_row(row)) != std::string::npos)
                        files[row].insert(name);
            }
        return files;
    };
    const auto last_message_written = [&]
    {
        std::size_t found = 0;
        for (const auto& directory : subfolders(out_root()))
            for (const auto& entry : fs::directory_iterator(directory))
                if (entry.path().extension() == ".dat" &&
                    entry.path().filename().string().rfind("row", 0) == 0)
                    for (const auto& record : data_records(entry.path()))
                    {
                        pb::container::v1::BaseType message;
                        if (message.ParseFromString(record.payload) && message.data_size() == 1 &&
                            read_payload(message.data(0).buffer()).second == messages_per_take - 1)
                            ++found;
                    }
        return found;
    };
    // Six recordings of rows of File Writers, and the last items of the
    // Image Writers' two cameras.
    const bool played = wait_until(
        [&]
        {
            std::size_t last_items = 0;
            char last[16];
            std::snprintf(last, sizeof last, "%04d_", messages_per_take);
            auto files = files_of_rows();
            for (const auto& name : files[3])
                last_items += name.rfind(last, 0) == 0 ? 1 : 0;
            return last_message_written() >= 6 && last_items >= 2;
        },
        std::chrono::seconds(20));
    client({request(64, 4), request(53, 5)});
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_STOPPED")")) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    EXPECT_TRUE(played) << "not every camera's last message was recorded";

    const auto directories = subfolders(out_root());
    ASSERT_EQ(directories.size(), 1u);
    const auto files = files_of_rows();
    for (std::size_t row = 0; row < std::size(rows); ++row)
    {
        SCOPED_TRACE(rows[row].name);
        const auto found = files.find(row);
        ASSERT_NE(found, files.end());
        if (rows[row].types[0] == image_writer)
            check_images(directories[0], row, found->second);
        else
            check_recordings(directories[0], row, found->second);
        std::string listed;
        for (const auto& name : found->second)
            listed += " " + name;
        std::cout << rows[row].name << ":"
                  << (found->second.size() > 12 ? " " + std::to_string(found->second.size()) + " files"
                                                : listed)
                  << "\n";
    }
}

} // namespace
} // namespace keldo::test
