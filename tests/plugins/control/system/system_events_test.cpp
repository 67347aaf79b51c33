// System Events in a pipeline of the real service: the states the service
// reports become sensors on its outputs (seen by Console Writers that dump
// them), and messages on its inputs become control requests to the service.
#include "support/component/pipeline_text.h"
#include "support/peers/free_port.h"
#include "support/service/controlled_service_test.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

// The pipeline text names components by these full type names, while the tests tell their
// instances apart by id and name.
const std::string events_type = "keldo::cmp::plg::control::system::System_events";
const std::string console_type = "keldo::cmp::plg::debug::Console_writer";
const std::string clock_type = "keldo::cmp::msg::Clock_component";

// A Console Writer that dumps every message under its instance id.
std::string dump(int id, const std::string& name)
{
    return component(id, name, console_type, property("id_mode", "Dump") + property("instance_id", name));
}

class System_events_service : public Controlled_service_test
{
  protected:
    // The base class receives the paths of the Python interpreter, the control client, protoc and
    // the proto files, which client() needs to talk to the service.
    System_events_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    // The service has to find the built plugins by itself, so their path goes on its command line.
    // Tests that look for Debug records must raise the log level here, before the start.
    std::unique_ptr<Service_process> start_service(const std::string& log_level = "Info")
    {
        return start({"--v2-cmp-search-path", built_program("keldo_plugins").string()}, log_level);
    }

    int port() const { return std::stoi(control().substr(control().rfind(':') + 1)); }

    // Asks the service for its state again and again until the answer contains the given name, for
    // at most 30 seconds. State changes finish after the request that caused them was answered, so
    // one query would not do.
    bool reaches(const std::string& state) const
    {
        return wait_until([&] { return contains(client({"request:57:99"})[0], state); },
                          std::chrono::seconds(30));
    }

    // Sets the pipeline and starts it.
    void run(const std::string& body)
    {
        // A failed ASSERT here leaves only run() and not the calling test, which is why the tests
        // check the running state again themselves. The start request is sent only once the
        // pipeline is initialised; an answer without errors to set_pipeline does not show that
        // yet.
        const fs::path file = folder_.path() / "pipeline.kdp";
        write_pipeline_file(file, v2_pipeline(body));
        const auto set = client({"set_pipeline:1:" + file.string()});
        ASSERT_TRUE(contains(set[0], R"("errors": [])")) << set[0];
        ASSERT_TRUE(reaches("RUNNINGSTATE_INITIALIZED"));
        client({"request:50:2"});
    }

    // Looks for the sensor only in the text between a header of this writer and the next header of
    // any writer. A search over the whole output would also find the name in the dump of another
    // writer: "start_recording" printed under [recording] must not count for [started].
    static bool dumped(const Service_process& service, const std::string& writer, const std::string& sensor)
    {
        const std::string output = service.output();
        const std::string header = "console writer [" + writer + "]";
        for (auto at = output.find(header); at != std::string::npos; at = output.find(header, at + 1))
        {
            // Without a further header the last dump reaches to the end of the output.
            const auto next = output.find("console writer [", at + 1);
            if (output.substr(at, next == std::string::npos ? std::string::npos : next - at)
                    .find("Name: \"" + sensor + "\"") != std::string::npos)
                return true;
        }
        return false;
    }
};

TEST_F(System_events_service, states_of_the_service_come_out_as_sensors)
{
    // Debug: the pipeline's start is a Debug record of System Events.
    const auto service = start_service("Debug");
    // The port is that of the service which runs this pipeline, so the component listens to its
    // own host. Each output goes to a writer of its own, and the writer's name then tells which
    // output a sensor came from.
    run(component(1, "events", events_type, property("system_port", std::to_string(port()))) +
        dump(2, "recording") + dump(3, "started") + connection(1, "start_recording_output", 2, "input") +
        connection(1, "start_pipeline_out", 3, "input"));
    ASSERT_TRUE(reaches("RUNNINGSTATE_RUNNING"));
    EXPECT_TRUE(wait_until([&] { return dumped(*service, "started", "pipeline_started"); }))
        << service->output();
    EXPECT_TRUE(contains(service->output(), "System_events::pipeline_started"));

    // The request goes to the service and not to the component; the sensor in the dump therefore
    // shows that the event travelled from the service through System Events to the writer.
    const auto started = client({"request:63:3"});
    EXPECT_TRUE(contains(started[0], R"("errors": [])")) << started[0];
    EXPECT_TRUE(wait_until([&] { return dumped(*service, "recording", "start_recording"); }))
        << service->output();
    client({"request:64:4"});
}

// The pipeline stopped and started again keeps its listener to the
// service's events: it is the same runnable, started again.
TEST_F(System_events_service, states_come_out_again_after_the_pipeline_is_stopped_and_started)
{
    const auto service = start_service();
    run(component(1, "events", events_type, property("system_port", std::to_string(port()))) +
        dump(2, "recording") + connection(1, "start_recording_output", 2, "input"));
    ASSERT_TRUE(reaches("RUNNINGSTATE_RUNNING"));
    client({"request:53:5"});
    // The new start has to wait for the stopped state, or the following check for the running
    // state could be met by the first run.
    ASSERT_TRUE(reaches("RUNNINGSTATE_STOPPED"));
    client({"request:50:6"});
    ASSERT_TRUE(reaches("RUNNINGSTATE_RUNNING"));
    // Requested only after the second start, so the dumped sensor cannot stem from the first run.
    EXPECT_TRUE(contains(client({"request:63:7"})[0], R"("errors": [])"));
    EXPECT_TRUE(wait_until([&] { return dumped(*service, "recording", "start_recording"); }))
        << service->output();
    client({"request:64:8"});
}

TEST_F(System_events_service, a_message_on_stop_pipeline_input_stops_the_pipeline)
{
    const auto service = start_service();
    // The clock's first message already asks for the stop. The test does not wait for the running
    // state, because the pipeline may have left it before the first query.
    run(component(1, "events", events_type, property("system_port", std::to_string(port()))) +
        component(2, "clock", clock_type, property("frequency", "1")) +
        connection(2, "output", 1, "stop_pipeline_input"));
    EXPECT_TRUE(reaches("RUNNINGSTATE_STOPPED")) << service->output();
}

TEST_F(System_events_service, a_system_that_does_not_answer_costs_the_time_out_and_one_warning)
{
    const auto service = start_service();
    // No one listens on this port, so the request that a clock message triggers stays without a
    // reply.
    const int nobody = free_loopback_port();
    run(component(1, "events", events_type, property("system_port", std::to_string(nobody))) +
        component(2, "clock", clock_type, property("frequency", "1")) +
        connection(2, "output", 1, "start_recording_input"));
    ASSERT_TRUE(reaches("RUNNINGSTATE_RUNNING"));
    const auto started = std::chrono::steady_clock::now();
    const std::string warning =
        "System Events 'events': No reply from the system at tcp://127.0.0.1:" + std::to_string(nobody);
    ASSERT_TRUE(wait_until([&] { return contains(service->output(), warning); }, std::chrono::seconds(15)));
    // The clock starts to count only after the running state was seen, when part of the time-out
    // may be over; 8 seconds is thus a lower bound with some slack.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    // Two more seconds let further clock messages arrive, one per second. The warning must still
    // stand in the output just once.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string output = service->output();
    std::size_t count = 0;
    for (auto at = output.find(warning); at != std::string::npos; at = output.find(warning, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << output;
    // The service itself still answers.
    EXPECT_TRUE(contains(client({"ping:5"})[0], R"("errors": [])"));
}

} // namespace
} // namespace keldo::test
