// The service program end to end: data content, directory listing and the
// simple requests of the real keldo_system_service on a free loopback port,
// driven by an independent Python client.
#include "support/address_space.h"
#include "support/component/pipeline_text.h"
#include "support/data/hex_text.h"
#include "support/file_text.h"
#include "support/service/controlled_service_test.h"
#include "support/special_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

class Layer_services : public Controlled_service_test
{
  protected:
    Layer_services()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_LAYER_SERVICES_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    void SetUp() override
    {
        Controlled_service_test::SetUp();
        user_data_ = folder_.path() / "appdata" / "Keldo Works" / "keldo_system_service" / "user_data";
        fs::create_directories(user_data_);
    }

    fs::path user_data_;
};

TEST_F(Layer_services, user_data_round_trips_and_stays_inside_its_folder)
{
    const auto outside = folder_.path() / "outside";
    write_text(outside / "secret.txt", "secret");
    fs::create_directory_symlink(outside, user_data_ / "link_out");
    const auto keys = user_data_ / "machines" / "0123456789abcdef" / "keys";
    write_text(keys / "curve.priv", "private key");
    auto service = start();

    const auto note = (user_data_ / "notes" / "hello.txt").string();
    const auto lines = client({
        "set_user:1:" + hex_text("hello\nworld") + ":" + note,
        "wait_event:57:10",
        "get_user:2:" + note,
        "set_user:3:" + hex_text("x") + ":" + (outside / "new.txt").string(),
        "set_user:4:" + hex_text("x") + ":" + (user_data_ / "link_out" / "secret.txt").string(),
        "get_user:5:" + (user_data_ / "link_out" / "secret.txt").string(),
        "set_user:6:" + hex_text("x") + ":" + (keys / "curve.priv").string(),
        "get_user:7:" + (keys / "curve.priv").string(),
    });
    EXPECT_TRUE(contains(lines[0], "\"to\": 1, \"type\": 84, \"errors\": []")) << lines[0];
    EXPECT_TRUE(contains(lines[1], "\"event\": 57, \"types\": [5]")) << lines[1];
    EXPECT_TRUE(contains(lines[2], "[[5, \"" + note + "\", \"" + hex_text("hello\nworld") + "\"]]"))
        << lines[2];
    EXPECT_TRUE(contains(lines[3], "outside the user-data folder")) << lines[3];
    EXPECT_TRUE(contains(lines[4], "outside the user-data folder")) << lines[4];
    EXPECT_TRUE(contains(lines[5], "\"contents\": []")) << lines[5];
    EXPECT_TRUE(contains(lines[6], "key and credential files cannot be replaced")) << lines[6];
    EXPECT_TRUE(contains(lines[7], "\"contents\": []")) << lines[7];

    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_EQ(file_text(outside / "secret.txt"), "secret");
    EXPECT_EQ(file_text(keys / "curve.priv"), "private key");
}

// A FIFO whose reader opens it and never reads holds the control thread no
// longer than the in-place write's deadline: a PING sent meanwhile on another
// connection is answered, and the write fails with its reason.
TEST_F(Layer_services, a_write_into_a_fifo_that_nobody_reads_fails_within_its_deadline_and_ping_is_answered)
{
    Read_fifo fifo(user_data_ / "fifo");
    auto service = start();
    const auto lines = client({"set_user_and_ping:1:1048576:" + (user_data_ / "fifo").string()});
    EXPECT_TRUE(contains(lines[0], "not written: cannot write the file: the write timed out after 3 s."))
        << lines[0];
    EXPECT_TRUE(contains(lines[0], "\"ping_to\": 2")) << lines[0];
    const auto seconds = [&](const std::string& key)
    {
        const auto at = lines[0].find("\"" + key + "\": ");
        return at == std::string::npos ? 1e9 : std::stod(lines[0].substr(at + key.size() + 4));
    };
    // The PING went out 1 s after the write began, which holds the control
    // thread 3 s at most.
    EXPECT_LT(seconds("ping_seconds"), 4.0) << lines[0];
    EXPECT_LT(seconds("set_seconds"), 6.0) << lines[0];
    EXPECT_TRUE(is_fifo_node(user_data_ / "fifo"));
}

// The service's arguments for the control extension in a folder of its own,
// with the paths listed for writing (or as the permission letters say).
std::vector<std::string> control_extension_writing(const fs::path& folder, const std::vector<fs::path>& paths,
                                                   const std::string& permission = "w")
{
    std::string listed;
    for (const auto& path : paths)
        listed += std::string(listed.empty() ? "" : ", ") + "{\"path\": \"" + path.string() +
                  "\", \"permission\": \"" + permission + "\"}";
    const auto extension = folder / "control";
    fs::create_directories(extension);
    fs::copy_file(fs::path(KELDO_TEST_CONTROL_EXTENSION_DIR) / "keldo_xtn_control.so",
                  extension / "keldo_xtn_control.so");
    write_text(extension / "extension_settings.json",
               "{\"enabled\": true, \"io\": {\"paths\": [" + listed + "]}}");
    return {"--extensions-path", folder.string()};
}

// The seconds under the key in a line of the client.
double seconds_in(const std::string& line, const std::string& key)
{
    const auto at = line.find("\"" + key + "\": ");
    return at == std::string::npos ? 1e9 : std::stod(line.substr(at + key.size() + 4));
}

// How often the text stands in the line.
std::size_t occurrences(const std::string& line, const std::string& text)
{
    std::size_t count = 0;
    for (auto at = line.find(text); at != std::string::npos; at = line.find(text, at + text.size()))
        ++count;
    return count;
}

// One request that names many FIFOs whose readers never read shares one
// deadline: the first entry spends it, every entry after it fails at once,
// and the control thread is free again within the deadline (a PING sent 1 s
// after the request is answered), whichever way the request reaches the
// files: data content records, their links, or the control extension's file
// writes in one RPC message. A regular file after them is not written either.
TEST_F(Layer_services, one_request_naming_many_stalled_fifos_is_answered_within_its_deadline_and_ping_after)
{
    constexpr int fifos = 10;
    const std::string size = "1048576"; // far more than a pipe holds
    struct Row
    {
        const char* name;
        bool rpc;         // the control extension's "set" requests, else data content records
        bool links;       // every second entry a link to its FIFO
        bool regular_end; // a regular file as the last entry
    };
    const Row rows[] = {
        {"ten FIFOs in one SET_DATA_CONTENT", false, false, false},
        {"FIFOs and links to FIFOs, then a regular file, in one SET_DATA_CONTENT", false, true, true},
        {"ten control-io sets in one RPC message", true, false, false},
        {"control-io sets into FIFOs and links to FIFOs, then a regular file", true, true, true},
    };
    int id = 1;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto folder = user_data_ / ("row" + std::to_string(id));
        fs::create_directories(folder);
        std::vector<std::unique_ptr<Read_fifo>> readers;
        std::vector<fs::path> paths;
        for (int i = 0; i < fifos; ++i)
        {
            const auto fifo = folder / ("fifo" + std::to_string(i));
            readers.push_back(std::make_unique<Read_fifo>(fifo));
            paths.push_back(fifo);
            if (row.links && i % 2 == 1)
            {
                paths.back() = folder / ("link" + std::to_string(i));
                fs::create_symlink(fifo, paths.back());
            }
        }
        const auto regular = folder / "regular.txt";
        if (row.regular_end)
        {
            write_text(regular, "old");
            paths.push_back(regular);
        }
        std::string joined;
        for (const auto& path : paths)
            joined += (joined.empty() ? "" : "|") + path.string();

        std::vector<std::string> arguments;
        if (row.rpc)
            arguments =
                control_extension_writing(folder_.path() / ("extensions" + std::to_string(id)), paths);
        auto service = start(arguments);
        const auto line = client({(row.rpc ? "io_set_and_ping:" : "set_user_and_ping:") + std::to_string(id) +
                                  ":" + size + ":" + joined})[0];
        id += 2;
        EXPECT_EQ(
            occurrences(line, row.rpc ? "': the write timed out after 3 s"
                                      : "not written: cannot write the file: the write timed out after 3 s."),
            paths.size())
            << line;
        EXPECT_TRUE(contains(line, "\"ping_to\": " + std::to_string(id - 1))) << line;
        // The PING went out 1 s after the request, which holds the control
        // thread 3 s at most, all its entries together.
        EXPECT_LT(seconds_in(line, "ping_seconds"), 4.0) << line;
        EXPECT_LT(seconds_in(line, "set_seconds"), 6.0) << line;
        for (int i = 0; i < fifos; ++i)
            EXPECT_TRUE(is_fifo_node(folder / ("fifo" + std::to_string(i)))) << i;
        if (row.regular_end)
        {
            EXPECT_TRUE(file_text(regular) == "old") << "the regular file after the FIFOs was written";
        }
        service.reset();
    }
}

// Ten requests, each naming a FIFO whose reader does not read, wait for the
// control socket at once: their stalled writes share one deadline, so a
// SET_PIPELINE that another client sends 2 s later is answered within that
// deadline and a margin, not after one deadline per request; every write
// fails with the time-out. The requests come from ten clients, pipelined on
// one DEALER, or as the control extension's file writes.
TEST_F(Layer_services,
       writes_into_stalled_fifos_queued_by_many_requests_hold_another_client_one_deadline_at_most)
{
    constexpr int fifos = 10;
    struct Row
    {
        const char* name;
        const char* form;
        const char* timed_out; // each write's error
    };
    const Row rows[] = {
        {"ten clients, one SET_DATA_CONTENT each", "clients",
         "not written: cannot write the file: the write timed out after 3 s."},
        {"ten SET_DATA_CONTENT pipelined on one DEALER", "dealer",
         "not written: cannot write the file: the write timed out after 3 s."},
        {"ten clients, one control-io set each", "io_clients", "': the write timed out after 3 s"},
    };
    int id = 1;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto folder = user_data_ / row.form;
        fs::create_directories(folder);
        std::vector<std::unique_ptr<Read_fifo>> readers;
        std::vector<fs::path> paths;
        std::string joined;
        for (int i = 0; i < fifos; ++i)
        {
            paths.push_back(folder / ("fifo" + std::to_string(i)));
            readers.push_back(std::make_unique<Read_fifo>(paths.back()));
            joined += (joined.empty() ? "" : "|") + paths.back().string();
        }
        std::vector<std::string> arguments;
        if (std::string(row.form) == "io_clients")
            arguments =
                control_extension_writing(folder_.path() / ("extensions_" + std::string(row.form)), paths);
        auto service = start(arguments);
        const auto line =
            client({"queued_writes:" + std::to_string(id) + ":" + row.form + ":1048576:" + joined})[0];
        EXPECT_TRUE(contains(line, "\"pipeline_to\": " + std::to_string(id + fifos))) << line;
        EXPECT_TRUE(contains(line, "\"pipeline_errors\": []")) << line;
        // The first write spends the deadline (3 s from its request's start,
        // 1 s after the SET_PIPELINE went out); the others fail at once.
        EXPECT_LT(seconds_in(line, "pipeline_seconds"), 3.0 + 2.0) << line;
        EXPECT_LT(seconds_in(line, "writes_seconds"), 3.0 + 4.0) << line;
        EXPECT_EQ(occurrences(line, row.timed_out), static_cast<std::size_t>(fifos)) << line;
        id += fifos + 1;
        service.reset();
    }
}

// One GET_DATA_CONTENT that names a 60 MB file 40 times is answered with as
// many records as the bound of one answer (64 MiB) takes, one, and an error
// for every entry beyond it; the service stays far below the 2.4 GB that the
// request asks for, and within an address space that could not hold them.
// A file of so many bytes "x".
void write_large_file(const fs::path& file, std::size_t bytes)
{
    std::ofstream out(file, std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (std::size_t written = 0; written < bytes; written += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
}

TEST_F(Layer_services, one_get_naming_a_large_file_many_times_is_bounded_and_answered_with_errors_beyond)
{
    constexpr std::size_t file_bytes = 60'000'000;
    constexpr int entries = 40;
    const auto large = user_data_ / "large.bin";
    write_large_file(large, file_bytes);
    auto service = start();
    ASSERT_TRUE(contains(client({"guid:1"})[0], "\"guid\"")) << "the service does not answer";
    // Room for the one answer the bound allows and its copies, far from the
    // 40 the request names.
    const bool capped = cap_address_space(std::size_t(1) << 30, service->pid());
    reset_peak_resident(std::to_string(service->pid()));
    const auto line = client({"get_user_many:2:" + std::to_string(entries) + ":" + large.string()})[0];
    EXPECT_TRUE(contains(line, "\"to\": 2, \"type\": 83")) << line;
    EXPECT_TRUE(contains(line, "\"records\": 1, \"record_bytes\": " + std::to_string(file_bytes))) << line;
    EXPECT_EQ(occurrences(line, "not read: the answer would be larger than 67108864 bytes."),
              static_cast<std::size_t>(entries - 1))
        << line;
    EXPECT_LT(seconds_in(line, "seconds"), 20.0) << line;
    if (resident_memory_tells)
    {
        EXPECT_LT(peak_resident_bytes(std::to_string(service->pid())), std::size_t(600) << 20);
    }
    if (capped)
    {
        EXPECT_TRUE(contains(client({"guid:3"})[0], "\"guid\"")) << "the service stopped answering";
    }
}

// The same through the control extension: one RPC message of 40 "set"
// requests that read a file carries as many of them as the bound of one
// answer (64 MiB) takes and an error for every request beyond it, within an
// address space that could not hold them all: the file access's "read" of a
// 60 MB file listed readable (one fits), and the pipeline control's
// "get_pipeline" of a pipeline whose JSON text is some 3 MB.
TEST_F(Layer_services,
       one_rpc_message_reading_a_large_file_many_times_is_bounded_and_answered_with_errors_beyond)
{
    constexpr int requests = 40;
    constexpr std::size_t answer_bound = 67108864;
    const auto large = folder_.path() / "large.bin";
    write_large_file(large, 60'000'000);
    const auto pipeline = folder_.path() / "large.kdp";
    write_pipeline_file(pipeline, v2_pipeline(component(1, "clock", "keldo::cmp::msg::Clock_component",
                                                        property("user_data", std::string(3'000'000, 'x')))));
    const struct
    {
        const char* name;
        const char* runnable;
        fs::path file;
        const char* refused;
    } rows[] = {
        {"file access reads of a 60 MB file", "io", large,
         "not read: the answer would be larger than 67108864 bytes."},
        {"get_pipeline of a large pipeline", "pipeline", pipeline,
         "not read: the answer would be larger than 67108864 bytes."},
    };
    auto service = start(control_extension_writing(folder_.path() / "extensions", {large}, "r"));
    ASSERT_TRUE(contains(client({"guid:1"})[0], "\"guid\"")) << "the service does not answer";
    const bool capped = cap_address_space(std::size_t(1) << 30, service->pid());
    int id = 2;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        reset_peak_resident(std::to_string(service->pid()));
        const auto line = client({"reads_many:" + std::to_string(id) + ":" + row.runnable + ":" +
                                  std::to_string(requests) + ":" + row.file.string()})[0];
        const auto head = line.substr(line.size() > 2000 ? line.size() - 2000 : 0);
        EXPECT_TRUE(contains(line, "\"to\": " + std::to_string(id) + ", \"type\": 88")) << head;
        EXPECT_TRUE(contains(line, "\"answers\": " + std::to_string(requests))) << head;
        const auto records = static_cast<std::size_t>(seconds_in(line, "records"));
        const auto bytes = static_cast<std::size_t>(seconds_in(line, "record_bytes"));
        EXPECT_GE(records, 1u) << head;
        EXPECT_LE(bytes, answer_bound) << head;
        EXPECT_GT(bytes + bytes / records, answer_bound) << "the bound took fewer than it could" << head;
        EXPECT_EQ(occurrences(line, row.refused), requests - records) << head;
        EXPECT_LT(seconds_in(line, "seconds"), 20.0) << head;
        if (resident_memory_tells)
        {
            EXPECT_LT(peak_resident_bytes(std::to_string(service->pid())), std::size_t(600) << 20);
        }
        if (capped)
        {
            EXPECT_TRUE(contains(client({"guid:" + std::to_string(id + 1)})[0], "\"guid\""))
                << "the service stopped answering";
        }
        id += 2;
    }
}

TEST_F(Layer_services, no_path_form_leads_through_a_link_out_of_the_user_data_folder)
{
    const auto outside = folder_.path() / "outside";
    write_text(outside / "secret.txt", "secret");
    fs::create_directory_symlink(outside, user_data_ / "link_out");
    auto service = start();

    const std::vector<fs::path> forms = {
        // A missing folder and its "..": the link behind them is followed too.
        user_data_ / "nonexistent" / ".." / "link_out" / "secret.txt",
        // The ".." of a link goes to the parent of the link's target.
        user_data_ / "link_out" / ".." / "outside" / "secret.txt",
    };
    int id = 1;
    for (const auto& form : forms)
    {
        SCOPED_TRACE(form.string());
        const auto lines =
            client({"get_user:" + std::to_string(id) + ":" + form.string(),
                    "set_user:" + std::to_string(id + 1) + ":" + hex_text("x") + ":" + form.string()});
        id += 2;
        EXPECT_TRUE(contains(lines[0], "\"contents\": []")) << lines[0];
        EXPECT_TRUE(contains(lines[1], "outside the user-data folder")) << lines[1];
        EXPECT_EQ(file_text(outside / "secret.txt"), "secret");
    }
}

TEST_F(Layer_services, directory_listing_and_simple_requests_are_answered)
{
    const auto tree = folder_.path() / "tree";
    fs::create_directories(tree / "sub");
    std::ofstream(tree / "file.txt") << "f";
    fs::create_symlink(tree / "nowhere", tree / "dangling");
    auto service = start();

    const auto lines = client(
        {"list:1:" + tree.string(), "list:2:", "guid:3", "guid:4", "services:5", "keypair:6", "keypair:7"});
    EXPECT_TRUE(contains(lines[0], "\"path\": \"" + tree.string() +
                                       "\", \"entries\": [[\"file.txt\", 3], "
                                       "[\"sub\", 2]]"))
        << lines[0];
    EXPECT_TRUE(contains(lines[1], "\"path\": \"\"")) << lines[1];
    EXPECT_TRUE(contains(lines[1], "[\"/\", 1]")) << lines[1];

    const auto guid_of = [](const std::string& line)
    {
        const auto at = line.find("\"guid\": \"");
        return at == std::string::npos ? std::string() : line.substr(at + 9, 36);
    };
    const auto guid = guid_of(lines[2]);
    EXPECT_EQ(guid.size(), 36u) << lines[2];
    EXPECT_EQ(guid_of(lines[3]), guid);
    EXPECT_TRUE(contains(lines[4], "\"services\": [[\"ssh://*:22\", \"keldo:service/ssh\", 10]]"))
        << lines[4];
    EXPECT_TRUE(contains(lines[5], "BEGIN RSA PUBLIC KEY")) << lines[5];
    EXPECT_TRUE(contains(lines[5], "BEGIN RSA PRIVATE KEY")) << lines[5];
    EXPECT_NE(lines[5], lines[6]);

    // A new run has a new identity.
    service.reset();
    auto again = start();
    const auto after = client({"guid:8"});
    EXPECT_EQ(guid_of(after[0]).size(), 36u) << after[0];
    EXPECT_NE(guid_of(after[0]), guid);
}

} // namespace
} // namespace keldo::test
