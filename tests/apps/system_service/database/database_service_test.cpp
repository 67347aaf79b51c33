// The real keldo_system_service driven over its ZeroMQ control socket runs
// Clock -> Signal generator -> Database Writer into a PostgreSQL server of
// the test's own, refuses or continues a pipeline whose server cannot be
// reached as the writer's start-failure policy says, tells every message
// of a writer whose server stalls through its stop, and shows clients the
// database components' secrets masked.
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"

#include "support/component/pipeline_text.h"
#include "support/peers/database_clients.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <ostream>
#include <regex>
#include <thread>

namespace keldo::test
{
namespace
{

namespace v1 = pb::controlmessages::v1;

const std::string writer_type = "keldo::cmp::plg::database_writer::Database_writer";

class Database_service : public testing::Test
{
  protected:
    Database_service()
    {
        process_ = service_.start({"--v2-cmp-search-path", built_program("keldo_plugins").string(),
                                   "--v2-asynchronous-stopping", "off"});
        client_ = std::make_unique<Control_requests>(service_.control(), 20000);
    }

    v1::MessageBase request(v1::MessageType type, const std::function<void(v1::RequestBase&)>& fill = {})
    {
        return client_->request(type, fill);
    }

    v1::MessageBase set_pipeline(const std::string& settings)
    {
        const auto pipeline = parse_pipeline(v2_pipeline(settings));
        return request(
            v1::SET_PIPELINE,
            [&](v1::RequestBase& r) {
                *r.MutableExtension(v1::SetPipelineRequestMessage::SetPipelineRequest)->mutable_pipeline() =
                    pipeline;
            });
    }

    // The rows of the table of every message, or -1 when it cannot be read.
    static int rows(const Postgres_server& server, const std::string& database)
    {
        const auto text = server.psql_value("select count(*) from kld_basetype;", database);
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos ? std::stoi(text)
                                                                                          : -1;
    }

    int running_state()
    {
        return request(v1::GET_RUNNING_STATE)
            .response()
            .GetExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse)
            .state();
    }

    static std::string sampling_pipeline(const std::string& connection_text,
                                         const std::string& failure_handling)
    {
        return component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "20")) +
               component(2, "signal", "keldo::cmp::msg::Signal_generator") +
               component(3, "writer", writer_type,
                         property("database_backend", "postgresql") +
                             property("connection_parameters", connection_text) +
                             property("buffer_size", "4") +
                             property("component_start_failure_handling", failure_handling)) +
               connection(1, "output", 2, "clk") + connection(2, "output", 3, "in");
    }

    Temporary_folder folder_;
    Controlled_service service_{folder_.path()};
    std::unique_ptr<Service_process> process_;
    std::unique_ptr<Control_requests> client_;
};

TEST_F(Database_service, a_sampled_signal_fills_the_postgresql_tables_while_the_pipeline_runs)
{
    Postgres_server server("service pass");
    ASSERT_TRUE(server.running());
    server.psql("create database samples;");
    ASSERT_EQ(set_pipeline(sampling_pipeline(server.connection("samples"), "Abort_starting_pipeline"))
                  .response()
                  .errors_size(),
              0)
        << process_->output();
    ASSERT_EQ(request(v1::START_PIPELINE).response().errors_size(), 0) << process_->output();
    EXPECT_EQ(running_state(), v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING);
    const auto rows = [&] { return Database_service::rows(server, "samples"); };
    ASSERT_TRUE(wait_until([&] { return rows() >= 4; }, std::chrono::seconds(20))) << process_->output();
    const int first = rows();
    EXPECT_TRUE(wait_until([&] { return rows() > first; }, std::chrono::seconds(20)));
    EXPECT_GT(
        std::stoi(server.psql_value("select count(*) from kld_basetype_sensors_doublevalue;", "samples")), 0);
    ASSERT_EQ(request(v1::STOP_PIPELINE).response().errors_size(), 0);
    const int stopped = rows();
    EXPECT_GT(stopped, first);
    // What the buffer held at the stop was written; nothing comes after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rows(), stopped);
    EXPECT_EQ(process_->output().find("service pass"), std::string::npos);
}

// The numbers of the first group of each match of the pattern, added up.
std::uint64_t total_of(const std::string& output, const std::string& pattern)
{
    const std::regex line(pattern);
    std::uint64_t total = 0;
    for (std::sregex_iterator found(output.begin(), output.end(), line), end; found != end; ++found)
        total += std::stoull((*found)[1].str());
    return total;
}

// What the clock's closing drop line tells the receiver lost (0 without one).
std::uint64_t drops_to(const std::string& output, const std::string& receiver)
{
    return total_of(output,
                    "Output pipe 'output' of component 'clock' dropped ([0-9]+) message\\(s\\) in all "
                    "that input pipe 'in' of component '" +
                        receiver + "' could not take");
}

// How long the server stalls after the STOP of its writer's pipeline: past
// the stop's bound (given up), or past the wait for the deliveries queued
// for the writer (5 s) but within the bound (the stop ends in time, after
// its wait).
struct Stall
{
    std::string name;
    bool past_the_bound;
};

void PrintTo(const Stall& stall, std::ostream* out)
{
    *out << stall.name;
}

class Stalled_server : public Database_service, public testing::WithParamInterface<Stall>
{
};

// The server stalls (its processes stopped) under a writer of a 50 Hz
// clock: the writer is held in its write, ten deliveries wait for it and
// the rest are refused; STOP waits for the ten in vain, and the server goes
// on only after that wait or after the stop was given up. Each tick is then
// a row or told lost, none told nowhere (the ten that waited could no longer
// be taken). A JSON writer beside it counts the ticks sent.
TEST_P(Stalled_server, every_message_sent_to_its_writer_is_a_row_or_told_lost)
{
    Postgres_server server("stall pass");
    ASSERT_TRUE(server.running());
    server.psql("create database samples;");
    const auto sent_file = folder_.path() / "sent.json";
    const auto writer =
        [](const std::string& backend, const std::string& connection, const std::string& buffer)
    {
        return property("database_backend", backend) + property("connection_parameters", connection) +
               property("buffer_size", buffer);
    };
    ASSERT_EQ(
        set_pipeline(
            component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "50")) +
            component(2, "writer", writer_type, writer("postgresql", server.connection("samples"), "4")) +
            component(3, "sent", writer_type, writer("json", sent_file.string(), "1")) +
            connection(1, "output", 2, "in") + connection(1, "output", 3, "in"))
            .response()
            .errors_size(),
        0)
        << process_->output();
    ASSERT_EQ(request(v1::START_PIPELINE).response().errors_size(), 0) << process_->output();
    ASSERT_TRUE(wait_until([&] { return rows(server, "samples") >= 8; }, std::chrono::seconds(20)))
        << process_->output();

    ASSERT_TRUE(server.stall());
    // The queue for the held writer is full once it refuses one.
    ASSERT_TRUE(process_->wait_for_output("dropped a message that input pipe 'in' of component 'writer'",
                                          std::chrono::seconds(20)))
        << process_->output();
    // The clock goes on a while, its ticks refused.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto stopping = std::async(std::launch::async, [this] { return request(v1::STOP_PIPELINE); });
    if (GetParam().past_the_bound)
        EXPECT_TRUE(process_->wait_for_output("Component 'writer' did not stop within 10 seconds.",
                                              std::chrono::seconds(20)))
            << process_->output();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(7500));
    ASSERT_TRUE(server.go_on());
    stopping.get();
    // The held write lands, and then the rest of the buffer with the stop.
    ASSERT_TRUE(process_->wait_for_output(GetParam().past_the_bound
                                              ? "Component 'writer' stopped after its stop was given up."
                                              : "Pipeline stopped.",
                                          std::chrono::seconds(30)))
        << process_->output();

    const std::string output = process_->output();
    // The JSON writer lost nothing of its own: every lost line is the other's.
    ASSERT_EQ(output.find("the JSON file '"), std::string::npos) << output;
    std::ifstream sent_lines(sent_file);
    const auto sent = static_cast<std::uint64_t>(std::count(std::istreambuf_iterator<char>(sent_lines),
                                                            std::istreambuf_iterator<char>(), '\n')) +
                      drops_to(output, "sent");
    const int written = rows(server, "samples");
    ASSERT_GE(written, 8);
    const std::uint64_t dropped = drops_to(output, "writer");
    const std::uint64_t lost = total_of(output, "([0-9]+) messages not written");
    EXPECT_GT(dropped, 0u) << output;
    EXPECT_EQ(static_cast<std::uint64_t>(written) + dropped + lost, sent)
        << written << " rows, " << dropped << " drops told, " << lost << " lost told\n"
        << output;
}

INSTANTIATE_TEST_SUITE_P(Stalls, Stalled_server,
                         testing::Values(Stall{"past_the_stop_bound", true},
                                         Stall{"past_the_wait_for_deliveries", false}),
                         [](const testing::TestParamInfo<Stall>& info) { return info.param.name; });

TEST_F(Database_service, an_unreachable_server_follows_the_start_failure_policy)
{
    const std::string connection = "host=127.0.0.1 port=" + std::to_string(free_loopback_port()) +
                                   " dbname=none user=none password=hidden-word";
    ASSERT_EQ(set_pipeline(sampling_pipeline(connection, "Abort_starting_pipeline")).response().errors_size(),
              0);
    EXPECT_GT(request(v1::START_PIPELINE).response().errors_size(), 0);
    EXPECT_NE(running_state(), v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING);
    EXPECT_TRUE(process_->wait_for_output("Exception: Cannot establish connection to the database."));

    ASSERT_EQ(
        set_pipeline(sampling_pipeline(connection, "Continue_starting_pipeline")).response().errors_size(),
        0);
    EXPECT_EQ(request(v1::START_PIPELINE).response().errors_size(), 0) << process_->output();
    EXPECT_EQ(running_state(), v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING);
    request(v1::STOP_PIPELINE);
    EXPECT_EQ(process_->output().find("hidden-word"), std::string::npos);
}

TEST_F(Database_service, clients_see_the_database_secrets_masked)
{
    // The first list starts the description events; a later one holds every component.
    std::map<std::string, v1::PipelineComponentPlugin> listed;
    ASSERT_TRUE(wait_until(
        [&]
        {
            const auto answer = request(v1::LIST_PIPELINE_COMPONENTS);
            for (const auto& plugin :
                 answer.response()
                     .GetExtension(v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse)
                     .pipelinecomponentplugins())
                listed[plugin.name()] = plugin;
            return listed.count(writer_type) != 0;
        },
        std::chrono::seconds(20)));
    const auto default_of = [&](const std::string& type, const std::string& key)
    {
        for (const auto& definition : listed[type].supportedproperties())
            if (definition.id() == key)
                return definition.defaultvalue();
        return std::string("(absent)");
    };
    EXPECT_EQ(default_of(writer_type, "connection_parameters"), "********");
    for (const auto& reader : {"keldo::cmp::plg::leg::db::frames::Frames_table_reader",
                               "keldo::cmp::plg::leg::db::recordings::Recordings_table_reader",
                               "keldo::cmp::plg::leg::db::images::Image_index_entries_table_reader"})
    {
        EXPECT_EQ(default_of(reader, "password"), "********") << reader;
        EXPECT_EQ(default_of(reader, "host"), "localhost") << reader;
    }
    EXPECT_EQ(default_of("keldo::cmp::plg::key_value_store::Key_value_store", "connection_parameters"),
              "dbfile");
}

} // namespace
} // namespace keldo::test
