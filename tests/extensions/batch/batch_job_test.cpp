// The batch job record: its JSON form, its information text, and the
// events endpoint derived from a control endpoint.
#include "batch_job.h"
#include "batch_server_link.h"

#include "support/captured_log.h"

#include <boost/property_tree/json_parser.hpp>

#include <gtest/gtest.h>

#include <iostream>
#include <regex>
#include <sstream>

namespace keldo::xtn::batch
{
namespace
{

// Each test fills a job or an endpoint, converts it and compares the result exactly. JSON goes
// back through a property tree, so key order and values are checked as a reader would see them,
// while escaping is checked on the raw text. Malformed JSON makes read_json throw, which fails the
// calling test. The remaining tests compare the information text, the returned endpoint with its
// log output, and the properties inside the queue request.
boost::property_tree::ptree parse(const std::string& json)
{
    std::istringstream in(json);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}

TEST(Batch_job, new_job_has_fresh_uuid_pending_status_and_no_optional_keys)
{
    const Batch_job a(single_source_type());
    const Batch_job b(single_source_type());
    EXPECT_TRUE(
        std::regex_match(a.uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << a.uuid;
    EXPECT_NE(a.uuid, b.uuid);
    const std::string json = a.to_json();
    EXPECT_EQ(json.back(), '\n');
    const auto tree = parse(json);
    // A property tree keeps children in document order, so comparing the key list fixes the order
    // as well as the set. Unset source, destination, filename, pipeline and error must leave no
    // key at all, not an empty one.
    std::vector<std::string> keys;
    for (const auto& [key, value] : tree)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"uuid", "type", "status", "progress"}));
    EXPECT_EQ(tree.get<std::string>("uuid"), a.uuid);
    EXPECT_EQ(tree.get<std::string>("type"), "Single_source");
    EXPECT_EQ(tree.get<std::string>("status"), "pending");
    EXPECT_EQ(tree.get<std::string>("progress"), "0.00");
}

TEST(Batch_job, json_shows_progress_status_paths_and_error)
{
    struct Case
    {
        boost::rational<std::int32_t> progress;
        Batch_job_status status;
        const char* progress_text;
        const char* status_text;
    };
    // The fractions pin rounding to two decimals: 2/3 must give 0.67, where cutting off would give
    // 0.66, and 1/3 gives 0.33.
    for (const Case& c : {Case{{3, 4}, Batch_job_status::cancel, "0.75", "cancel"},
                          Case{{1, 3}, Batch_job_status::processing, "0.33", "processing"},
                          Case{{2, 3}, Batch_job_status::error, "0.67", "error"},
                          Case{{1, 1}, Batch_job_status::done, "1.00", "done"}})
    {
        Batch_job job(single_source_type());
        job.progress = c.progress;
        job.status = c.status;
        job.source = "/data/src.d/rec";
        job.destination = "/data/dst";
        job.filename = "cam.idx";
        job.pipeline_file = "/p/template.kdp";
        job.error = "Single_source: No files found!";
        const std::string json = job.to_json();
        // Slashes are escaped, and a dot in a path is no key separator.
        EXPECT_NE(json.find(R"("source": "\/data\/src.d\/rec")"), std::string::npos) << json;
        // With everything set, the path keys stand between type and status, and error comes last.
        // The pipeline_file member appears under the key "pipeline".
        const auto tree = parse(json);
        std::vector<std::string> keys;
        for (const auto& [key, value] : tree)
            keys.push_back(key);
        EXPECT_EQ(keys, (std::vector<std::string>{"uuid", "type", "source", "destination", "filename",
                                                  "pipeline", "status", "progress", "error"}));
        // Read as text, not as a number, so that a lost trailing zero, such as 1 for 1.00, is
        // noticed.
        EXPECT_EQ(tree.get<std::string>("progress"), c.progress_text);
        EXPECT_EQ(tree.get<std::string>("status"), c.status_text);
        EXPECT_EQ(tree.get<std::string>("pipeline"), "/p/template.kdp");
        EXPECT_EQ(tree.get<std::string>("error"), "Single_source: No files found!");
    }
    Batch_job bad;
    // A status value that has no text must make to_json throw rather than write a job with a
    // made-up status.
    bad.status = static_cast<Batch_job_status>(5);
    EXPECT_THROW(bad.to_json(), std::out_of_range);
}

TEST(Batch_job, information_text_lists_what_is_set_with_quoted_paths)
{
    Batch_job job(single_source_type());
    const std::string stars(42, '*');
    // A job with only its uuid set prints the banner and the session line; unset fields get no
    // line, not even an empty one.
    EXPECT_EQ(batch_info_text(job), stars + "\nBatch info:\n" + stars + "\nSession: " + job.uuid + "\n");

    job.server = "tcp://localhost:12345";
    // Paths are quoted with & as the escape character, so a"b becomes a&"b and, in the source
    // below, A&B becomes A&&B.
    job.pipeline_file = "/p/a\"b.kdp";
    job.source = "/s/A&B";
    job.destination = "/d";
    // The text shows only the stem: "/x/cam.idx" is printed as "cam", without folder and
    // extension.
    job.filename = "/x/cam.idx";
    // Given with r2 before r1, the files must still be listed in sorted order.
    job.files = {"/s/r2/b.idx", "/s/r1/a.idx"};
    EXPECT_EQ(batch_info_text(job), stars + "\nBatch info:\n" + stars +
                                        "\nServer: tcp://localhost:12345\nSession: " + job.uuid +
                                        "\nPipeline: \"/p/a&\"b.kdp\"\nSource folder: \"/s/A&&B\"\n"
                                        "Destination folder: \"/d\"\nFilename: \"cam\"\n"
                                        "src file: \"/s/r1/a.idx\"\nsrc file: \"/s/r2/b.idx\"\n");
}

TEST(Batch_server_link, events_endpoint_is_the_port_above_the_control_port)
{
    struct Case
    {
        const char* endpoint;
        const char* events;
        // True when exactly one log line is expected. Standard output has to stay empty in either
        // case.
        bool printed;
    };
    // A usable port is raised by one, 12345 to 12346, and the host is kept. An endpoint with no
    // port, or with nothing after the last colon, gives an empty result.
    for (const Case& c : {Case{"tcp://localhost:12345", "tcp://localhost:12346", false},
                          Case{"tcp://127.0.0.1:5000", "tcp://127.0.0.1:5001", false},
                          Case{"tcp://localhost", "", true}, Case{"tcp://localhost:", "", true}})
    {
        keldo::test::Captured_log log;
        std::ostringstream captured;
        auto* previous = std::cout.rdbuf(captured.rdbuf());
        const std::string events = events_endpoint_of(c.endpoint);
        // The old buffer goes back before the checks and before captured is destroyed; otherwise
        // std::cout would keep pointing at a dead buffer.
        std::cout.rdbuf(previous);
        EXPECT_EQ(events, c.events) << c.endpoint;
        EXPECT_EQ(captured.str(), "") << c.endpoint;
        EXPECT_EQ(log.lines().size(), c.printed ? 1u : 0u)
            << c.endpoint << ": " << testing::PrintToString(log.lines());
    }
}

TEST(Batch_server_link, queue_request_is_one_batch_run_call_with_four_texts)
{
    Batch_job job(single_source_type());
    job.pipeline_file = "/p/t.kdp";
    job.source = "/s";
    job.destination = "/d";
    // Runs once without a filename and once with "cam": a missing name is still sent, as an empty
    // text, so the request has four properties both times.
    for (const auto& filename :
         {std::optional<std::filesystem::path>(), std::optional<std::filesystem::path>("cam")})
    {
        job.filename = filename;
        const auto handle = make_queue_request(job);
        const auto message = handle->read();
        EXPECT_EQ(message->request().id(), 23);
        EXPECT_EQ(message->request().type(), pb::controlmessages::v1::REMOTE_PROCEDURE_CALL);
        const auto& body =
            message->request().GetExtension(pb::controlmessages::v1::RPCRequestMessage::RPCRequest);
        EXPECT_EQ(body.recipient(), "keldo::xtn::batch::Batch_runnable");
        // Fatal, because requests(0) below may only be read when an element exists.
        ASSERT_EQ(body.requests_size(), 1);
        const auto& call = body.requests(0);
        EXPECT_EQ(call.id(), 1);
        EXPECT_EQ(call.method(), "batch-run");
        // A vector of pairs keeps the order of the properties and would reveal a repeated key,
        // which a map would hide.
        std::vector<std::pair<std::string, std::string>> inputs;
        for (const auto& property : call.properties())
        {
            ASSERT_EQ(property.values_size(), 1);
            inputs.emplace_back(property.key(), property.values(0).stringvalue());
        }
        EXPECT_EQ(inputs, (std::vector<std::pair<std::string, std::string>>{
                              {"batch-pipeline-file", "/p/t.kdp"},
                              {"batch-src-folder", "/s"},
                              {"batch-dst-folder", "/d"},
                              {"batch-filename", filename ? "cam" : ""}}));
    }
}

} // namespace
} // namespace keldo::xtn::batch
