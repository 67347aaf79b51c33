// The graph builder against the real keldo_system_service: its controller's
// pipes joined through the presentation layer to a client layer connected
// over ZeroMQ; pipeline files read and written by Debian's python3-protobuf
// and started by the service.
#include "keldo/cmp/system_services.h"
#include "keldo/gui/gbu/mgr/graph_builder_controller.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/util/program_options.h"
#include "services_controller_impl.h"

#include "../gbu_fixture.h"
#include "connected_controller.h"
#include "support/command_output.h"
#include "support/qt/qt_test.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_node_options.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

#include <csignal>
#include <fstream>

namespace keldo::test::gbu
{
namespace
{

namespace fs = std::filesystem;
using Controller = mgr::Graph_builder_controller;

const Python_client_files files{KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC,
                                KELDO_TEST_PROTO_ROOT};

// Reads a pipeline file as its record says: four little-endian length bytes, then a Pipeline.
const char* const read_script = R"(import struct, sys
sys.path.insert(0, sys.argv[1])
from keldo.pb.controlmessages.v1 import Pipeline_pb2 as pl
data = open(sys.argv[2], "rb").read()
length = struct.unpack("<I", data[:4])[0]
assert length == len(data) - 4, "length %d of %d bytes" % (length, len(data))
p = pl.Pipeline()
p.ParseFromString(data[4:])
body = p.RecordingSettings
print("version", p.Version, body.Name)
for c in body.PipelineComponents:
    print("component", c.Id, c.Name, c.ComponentType, ",".join(x.Key + "=" + x.Values[0].StringValue for x in c.Properties))
for o in body.PipelineOutputPipes:
    print("output", o.Id, o.Name)
for c in body.PipelineComponentConnections:
    print("connection", c.FromId, c.ToId, c.fromPipeId, c.ThreadMode)
)";

// Writes a pipeline file of a clock into an output pipe.
const char* const write_script = R"(import struct, sys
sys.path.insert(0, sys.argv[1])
from keldo.pb.controlmessages.v1 import Pipeline_pb2 as pl
p = pl.Pipeline()
p.Version = 3
body = p.RecordingSettings
body.Name = "System V2 Pipeline"
c = body.PipelineComponents.add()
c.ComponentType = "keldo::cmp::msg::Clock_component"
c.Id = 5
c.Name = "from python"
prop = c.Properties.add()
prop.Key = "frequency"
prop.Values.add().StringValue = "3"
o = body.PipelineOutputPipes.add()
o.Id = 6
o.Name = "out"
k = body.PipelineComponentConnections.add()
k.FromId = 5
k.ToId = 6
k.Order = 0
k.ThreadMode = 2
data = p.SerializeToString()
open(sys.argv[2], "wb").write(struct.pack("<I", len(data)) + data)
)";

class Graph_builder_with_service : public qt::Qt_test
{
  protected:
    // A failed ASSERT here keeps the test body from running, so no script meets a missing
    // Pipeline_pb2.
    void SetUp() override { ASSERT_TRUE(classes().ready()); }

    const Python_schema_classes& classes() const
    {
        return shared_python_schema_classes(files.protoc, files.proto_root);
    }

    // The script is written over script.py on each call and gets the schema folder as argv[1] and
    // the pipeline file as argv[2]. Standard error is joined to the output, so a traceback or a
    // failed length check comes back as lines and breaks the caller's comparison.
    std::vector<std::string> python(const char* script, const fs::path& file) const
    {
        const auto path = folder.path() / "script.py";
        // The unnamed stream is destroyed at the end of this statement, so the script is flushed
        // and closed before the interpreter opens it.
        std::ofstream(path) << script;
        return command_output_lines(files.python + " " + path.string() + " " + classes().path().string() +
                                    " " + file.string() + " 2>&1");
    }

    // The folder is declared before the service because the service is made with its path; members
    // go in reverse order, so the folder outlives the service.
    Temporary_folder folder;
    Controlled_service service{folder.path()};
};

// A clock description as the service gives it, enough for files.
Description clock_description()
{
    return description("keldo::cmp::msg::Clock_component",
                       {{"frequency", "Frequency", Definition::DOUBLE, "1"}}, false);
}

TEST_F(Graph_builder_with_service, files_meet_python_protobuf_and_the_service_runs_what_the_gui_saved)
{
    Descriptions descriptions;
    descriptions.add(clock_description());
    mgr::Graph_manager manager;
    // The manager asks by component type through this signal, and the local descriptions answer
    // instead of a service. The lambda holds a reference, so descriptions is declared first and
    // outlives the manager.
    manager.component_description_request().connect([&](const std::string& key)
                                                    { return descriptions.find(key); });
    {
        auto writer = graph::write_graph(*manager.graph(), graph::Graph_change_type::added);
        const auto clock =
            add_vertex(*writer, "ticker", graph::Vertex_kind::In_out, "keldo::cmp::msg::Clock_component");
        const auto out = add_vertex(*writer, "ticks", graph::Vertex_kind::Output);
        add_edge(*writer, clock, out, "output", "");
        writer.event()->vertices.push_back(clock);
    }
    {
        const auto reader = manager.graph()->read();
        // The clock was added first, so the first vertex is the clock, and frequency is its only
        // property. The value 4 differs from the description's default of 1, so the file shows
        // whether the set value was saved.
        const auto& properties = *(*reader)[*boost::vertices(*reader).first].properties;
        properties.front().second->set_value(4.0);
    }
    const auto saved = folder.path() / "saved.kdp";
    manager.save_file(saved.string());
    // The mask keeps the nine read, write and execute bits, so the check is for exactly 0600:
    // group and others get nothing.
    EXPECT_EQ(fs::status(saved).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Ids follow the order of adding: ticker is 0 and ticks is 1. The last line therefore reads
    // from 0 to 1, out of the pipe "output", with thread mode 2.
    EXPECT_EQ(python(read_script, saved),
              (std::vector<std::string>{"version 3 System V2 Pipeline",
                                        "component 0 ticker keldo::cmp::msg::Clock_component frequency=4",
                                        "output 1 ticks", "connection 0 1 output 2"}));

    auto process = service.start(
        {"--v2-pipeline", saved.string(), "--v2-start-pipeline", "--v2-start-pipeline-delay", "00:00:01"});
    // One run of the client does both steps and the lines come in their order: lines[0] tells
    // whether the running state was met, lines[1] holds the answer with the pipeline's components.
    const auto lines = service.client(files.python, files.script, classes().path(),
                                      {pipeline_state_event(Pipeline_state::running, 20), "request:76:1"});
    EXPECT_TRUE(contains(lines[0], R"("found": true)")) << lines[0] << process->output();
    EXPECT_TRUE(contains(lines[1], R"("Name": "ticker")")) << lines[1];
    process->send(SIGTERM);
    EXPECT_EQ(process->wait_for_exit(), 0);

    const auto written = folder.path() / "python.kdp";
    // The write script prints nothing when it succeeds, so a line here is an error message.
    EXPECT_TRUE(python(write_script, written).empty());
    mgr::Graph_manager loader;
    loader.component_description_request().connect([&](const std::string& key)
                                                   { return descriptions.find(key); });
    ASSERT_TRUE(loader.load_file(written.string()));
    loader.synchronize(true);
    const auto reader = loader.graph()->read();
    ASSERT_EQ(boost::num_vertices(*reader), 2u);
    const auto& clock = (*reader)[*boost::vertices(*reader).first];
    EXPECT_EQ(clock.name, "from python");
    ASSERT_TRUE(clock.properties);
    // Python stored the text "3". std::get throws unless the variant holds a double, so this also
    // checks that the text was converted to the type the description gives.
    EXPECT_EQ(std::get<double>(clock.properties->front().second->get_value()), 3.0);
    // The edge is named by the ids in the file, 5 and 6, and not by the vertex positions 0 and 1.
    EXPECT_EQ((*reader)[*boost::edges(*reader).first].name, "5->6");
}

TEST_F(Graph_builder_with_service, builds_sends_starts_reads_back_and_stops_a_pipeline)
{
    auto process = service.start();
    // The constructor connects at once, so the service has to run first. Being declared after the
    // process, the connection is also taken down before it.
    Connected_controller connected(service);
    auto& controller = connected.controller;
    const auto& model = connected.model;
    auto system = connected.system;
    ASSERT_TRUE(connected.wait_for_description("keldo::cmp::msg::Gate_component")) << process->output();
    // The system's own pipeline (an empty one) makes an empty graph.
    controller.on_control_request(v1::GET_PIPELINE);
    // The pointer stays null until the event loop has taken in the answer; the edits below
    // dereference it.
    ASSERT_TRUE(wait_until([&] { return controller.graph_manager().graph() != nullptr; }, 20000));

    const auto clock_description = model->find_description("keldo::cmp::msg::Clock_component");
    const auto gate_description = model->find_description("keldo::cmp::msg::Gate_component");
    std::string clock_out;
    std::string gate_in;
    std::string gate_out;
    {
        graph::Vertex_properties pipes;
        graph::set_vertex_pipes(pipes, *clock_description->read());
        clock_out = pipes.outputs.begin()->first;
        // The same object is filled again for the gate, so the clock's output id has been copied
        // out beforehand.
        graph::set_vertex_pipes(pipes, *gate_description->read());
        gate_in = pipes.inputs.begin()->first;
        gate_out = pipes.outputs.begin()->first;
    }
    {
        auto writer =
            graph::write_graph(*controller.graph_manager().graph(), graph::Graph_change_type::added);
        const auto clock =
            add_vertex(*writer, "clock", graph::Vertex_kind::In_out, "keldo::cmp::msg::Clock_component");
        const auto gate =
            add_vertex(*writer, "gate", graph::Vertex_kind::In_out, "keldo::cmp::msg::Gate_component");
        const auto ticks = add_vertex(*writer, "ticks", graph::Vertex_kind::Output);
        add_edge(*writer, clock, gate, clock_out, gate_in);
        // An output vertex has no named input pipe, hence the empty target; it shows up again in
        // the expected "1->2" edge, which ends in a bare ">".
        add_edge(*writer, gate, ticks, gate_out, "");
        writer.event()->vertices = {clock, gate, ticks};
    }
    // The service starts a pipeline once it has been initialized.
    EXPECT_TRUE(controller.on_system_action_requested("SET_PIPELINE"));
    ASSERT_TRUE(wait_until(
        [&] { return connected.seen(Connected_controller::State::RUNNINGSTATE_INITIALIZED); }, 20000))
        << process->output();
    EXPECT_TRUE(controller.on_system_action_requested("START_PIPELINE"));
    ASSERT_TRUE(
        wait_until([&] { return connected.seen(Connected_controller::State::RUNNINGSTATE_RUNNING); }, 20000))
        << process->output();

    // The system's pipeline rebuilds the graph once the graph is dropped, as on connecting.
    QSignalSpy created(&controller, &Controller::graph_created);
    emit controller.current_system_changed(system);
    controller.on_control_request(v1::GET_PIPELINE);
    // A graph alone could be the old one, and a signal alone says nothing of what the manager
    // holds now, so both are asked for. The spy is set up before the request so that no signal is
    // missed.
    ASSERT_TRUE(wait_until([&] { return created.count() > 0 && controller.graph_manager().graph(); }, 10000));
    {
        const auto reader = controller.graph_manager().graph()->read();
        std::vector<std::string> names;
        for (const auto v : boost::make_iterator_range(boost::vertices(*reader)))
            names.push_back((*reader)[v].name);
        EXPECT_EQ(names, (std::vector<std::string>{"clock", "gate", "ticks"}));
        std::vector<std::string> edges;
        for (const auto e : boost::make_iterator_range(boost::edges(*reader)))
            edges.push_back((*reader)[e].name + " " + (*reader)[e].source_pipe + ">" +
                            (*reader)[e].target_pipe);
        EXPECT_EQ(edges,
                  (std::vector<std::string>{"0->1 " + clock_out + ">" + gate_in, "1->2 " + gate_out + ">"}));
    }

    // The independent client sees the same pipeline running.
    const auto seen =
        service.client(files.python, files.script, classes().path(), {"request:57:1", "request:76:2"});
    EXPECT_TRUE(contains(seen[0], R"("State": "RUNNINGSTATE_RUNNING")")) << seen[0];
    EXPECT_TRUE(contains(seen[1], R"("Name": "gate")")) << seen[1];

    EXPECT_TRUE(controller.on_system_action_requested("STOP_PIPELINE"));
    // The stop is checked from outside: each round runs the control client anew with the state
    // request and looks at its answer, not at the events the controller has seen.
    EXPECT_TRUE(wait_until(
        [&]
        {
            const auto lines = service.client(files.python, files.script, classes().path(), {"request:57:3"});
            return contains(lines[0], R"("State": "RUNNINGSTATE_STOPPED")");
        },
        20000));
    // The signal goes out while the controller is still connected, as its destructor runs only at
    // the end of the test.
    process->send(SIGTERM);
    // Once in a loaded full run the service took more than 20 s to end here.
    EXPECT_EQ(process->wait_for_exit(std::chrono::seconds(60)), 0) << process->output();
}

} // namespace
} // namespace keldo::test::gbu
