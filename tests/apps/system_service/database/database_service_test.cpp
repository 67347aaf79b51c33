// The real keldo_system_service driven over its ZeroMQ control socket runs
// Clock -> Signal generator -> Database Writer into a PostgreSQL server of
// the test's own, refuses or continues a pipeline whose server cannot be
// reached as the writer's start-failure policy says, and shows clients the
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
    const auto rows = [&]
    {
        const auto text = server.psql_value("select count(*) from kld_basetype;", "samples");
        return text.find_first_not_of("0123456789") == std::string::npos ? std::stoi(text) : -1;
    };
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
