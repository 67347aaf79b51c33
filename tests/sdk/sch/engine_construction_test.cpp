/*
 * Feeds small pipeline texts to the scheduler engine builder and checks what comes back: either no
 * engine and a logged reason, or an engine whose graph can be read through data(). Each test hands
 * its text to build_engine, which parses it and makes a synchronous engine by default; the casts
 * to Data rely on that default. The failing texts sit in one table that the first test walks.
 * diamond() supplies one valid graph to both the test of edges and pipe nodes and the test of
 * traversals. Except for the pipeline without settings, engines are inspected as built and never
 * started.
 */
#include "engine_fixture.h"

#include "keldo/sch/eng/scheduler_engine_variants.h"

#include "support/captured_log.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace keldo::test;

const std::string pass = keldo::test::pass_through_type();
const std::string sink = keldo::test::sink_type();
// Expected where the pipeline is refused as a whole, with no component to blame: version 2, a
// Grabbers entry, or a settings name that differs from the accepted one by as little as a trailing
// blank.
const std::string invalid_pipeline =
    "keldo::msg::controlmessages::v1: Invalid keldo::pb::controlmessages::v1::Pipeline.";
// Expected for each connection whose id or pipe name finds no match. The text names neither, so
// the case name from SCOPED_TRACE is what tells these failures apart.
const std::string bad_key = "invalid unordered_map<K, T> key";

using Engine_test = keldo::test::Engine_test;
using Data = keldo::sch::eng::Synchronous_engine::Data;

TEST_F(Engine_test, every_construction_error_leaves_no_engine_and_is_reported_by_the_builder)
{
    struct Case
    {
        const char* name;
        std::string pipeline;
        std::string reason;
        // The component whose creation step failed, if any.
        std::string component;
    };
    // Ids and names must each be unique across pipes and components together: a repeated id gives
    // "First already present", a repeated name "Second already present". The later of the two is
    // blamed, so the component is filled in when it repeats a pipe and empty when an output pipe
    // repeats a component. A component without an instance_id property uses its name as one, which
    // is why 'b' with the instance id 'a' clashes with component 'a'.
    const std::vector<Case> cases = {
        {"version 2", "Version: 2 RecordingSettings { Name: \"System V2 Pipeline\" }", invalid_pipeline, ""},
        {"grabber", "Version: 3 Grabbers { Name: \"g\" GrabberType: \"t\" }", invalid_pipeline, ""},
        {"name with a trailing blank", "Version: 3 RecordingSettings { Name: \"System V2 Pipeline \" }",
         invalid_pipeline, ""},
        {"id of a pipe repeated by a component", v2_pipeline(input_pipe(1, "in") + component(1, "a", pass)),
         "keldo: First already present.", "a"},
        {"name of a pipe repeated by a component", v2_pipeline(input_pipe(1, "x") + component(2, "x", pass)),
         "keldo: Second already present.", "x"},
        {"name of a component repeated by a pipe", v2_pipeline(component(1, "x", pass) + output_pipe(2, "x")),
         "keldo: Second already present.", ""},
        {"unknown component type", v2_pipeline(component(1, "a", "keldo::test::Unknown")),
         "keldo: Pointer is null.", "a"},
        {"property value of the wrong kind",
         v2_pipeline(component(1, "a", pass, property("fail_start", "maybe"))),
         "keldo::cmp::pb::man: Invalid keldo::pb::controlmessages::v1::PipelineComponentDefinition.", "a"},
        {"instance id given twice",
         v2_pipeline(component(1, "a", pass, property("instance_id", "same")) +
                     component(2, "b", sink, property("instance_id", "same"))),
         "keldo::sch: The instance id 'same' is used by another component of the pipeline.", "b"},
        {"instance id given as another component's name",
         v2_pipeline(component(1, "a", pass) + component(2, "b", sink, property("instance_id", "a"))),
         "keldo::sch: The instance id 'a' is used by another component of the pipeline.", "b"},
        {"connection from an unknown id",
         v2_pipeline(component(1, "a", pass) + connection(9, "output", 1, "input")), bad_key, ""},
        {"connection into an unknown input pipe",
         v2_pipeline(component(1, "a", pass) + component(2, "b", sink) + connection(1, "output", 2, "nope")),
         bad_key, ""},
        {"connection from an unknown output pipe",
         v2_pipeline(component(1, "a", pass) + component(2, "b", sink) + connection(1, "nope", 2, "input")),
         bad_key, ""},
        {"connection into a pipeline output with a pipe id",
         v2_pipeline(component(1, "a", pass) + output_pipe(2, "out") + connection(1, "output", 2, "input")),
         bad_key, ""},
        {"connection into a pipeline input",
         v2_pipeline(input_pipe(1, "in") + component(2, "a", pass) + connection(2, "output", 1, "")), bad_key,
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh capture per case keeps the errors of earlier cases out of the counts.
        Captured_log log;
        EXPECT_EQ(build_engine(c.pipeline), nullptr);
        EXPECT_EQ(count_lines(log, "Error",
                              "Scheduler engine builder: Error building scheduler engine: " + c.reason),
                  1);
        // For the unknown type this gives "Error creating component 'a': keldo: Pointer is null.",
        // expected once beside the builder's own line. Where no component is to blame the quotes
        // are empty and the line must not occur.
        const std::string creation_line =
            "Scheduler engine: Error creating component '" + c.component + "': " + c.reason;
        EXPECT_EQ(count_lines(log, "Error", creation_line), c.component.empty() ? 0 : 1);
    }
}

TEST_F(Engine_test, a_pipeline_without_settings_builds_an_empty_engine)
{
    // A pipeline without settings has no vertices but is still valid: the builder returns an
    // engine, not nullptr, and both state changes succeed with nothing to act on.
    const auto engine = build_engine("Version: 3");
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->data().empty());
    EXPECT_TRUE(engine->initialize());
    EXPECT_TRUE(engine->start());
}

// in -> a; a.output -> b, c; c.output -> b; a.output -> out twice; the
// threading mode and order of a connection change nothing.
std::string diamond()
{
    // The connection from 10 names a pipe, which must leave no trace in the graph. A connection
    // into a pipeline output has to leave the name empty instead: the table of errors above has a
    // case that fails for giving one.
    return v2_pipeline(input_pipe(10, "in") + component(1, "a", pass) + component(2, "b", sink) +
                       component(3, "c", pass) + output_pipe(20, "out") +
                       connection(10, "ignored", 1, "input") + connection(1, "output", 2, "input") +
                       connection(1, "output", 3, "input") +
                       "PipelineComponentConnections { FromId: 3 ToId: 2 Order: 7 ThreadMode: MULTI_THREADED "
                       "fromPipeId: \"output\" toPipeId: \"input\" }" +
                       connection(1, "output", 20, "") + connection(1, "output", 20, ""));
}

TEST_F(Engine_test, connections_share_one_pipe_node_per_used_pipe_and_are_recorded_once_in_the_graph)
{
    const auto engine = build_engine(diamond());
    ASSERT_NE(engine, nullptr);
    // A reference cast throws std::bad_cast for an engine of another kind, so this needs the
    // synchronous default of build_engine.
    auto& data = dynamic_cast<Data&>(engine->data());

    // The vertices are in, a, b, c and out, as pipeline pipes count too, while entries() holds the
    // three components alone. Entry 0 is therefore a, although a is vertex 1.
    ASSERT_EQ(data.vertex_count(), 5u);
    const auto& entries = data.entries();
    ASSERT_EQ(entries.size(), 3u);
    // a: one output node for four connections (b, c and out twice); b: one input node for two.
    ASSERT_EQ(entries[0].outputs.size(), 1u);
    EXPECT_EQ(entries[0].outputs[0]->receivers().size(), 4u);
    EXPECT_EQ(entries[1].inputs.size(), 1u);
    EXPECT_TRUE(entries[1].outputs.empty());
    EXPECT_EQ(entries[2].inputs.size(), 1u);

    const auto a = data.component(0);
    const auto b = data.component(1);
    const auto c = data.component(2);
    EXPECT_EQ(data.upstream_components("b", "input"),
              (keldo::sch::Connection_information::Component_set{a, c}));
    EXPECT_EQ(data.input_connection_count("b", "input"), 2u);
    // An unknown pipe name counts as zero connections; the query does not throw.
    EXPECT_EQ(data.input_connection_count("b", "no_such_pipe"), 0u);
    // a is fed by the pipeline input alone. That is a connection, so the count below is 1, but it
    // is not a component, so the set is empty.
    EXPECT_TRUE(data.upstream_components("a", "input").empty());
    EXPECT_EQ(data.input_connection_count("a", "input"), 1u);
    EXPECT_EQ(data.downstream_components("a", "output"),
              (keldo::sch::Connection_information::Component_set{b, c}));
    // The pipeline output is connected twice but is one edge.
    EXPECT_EQ(data.output_connection_count("a", "output"), 3u);
    EXPECT_EQ(data.components(), (keldo::sch::Connection_information::Component_set{a, b, c}));

    // Pipeline pipe edges carry no pipe name, whatever the connection said.
    const auto& in_edges = data.vertex(0).edges.at(keldo::sch::edge_direction::outgoing);
    // The edge is filed under the empty name although the text said "ignored". Its one endpoint is
    // vertex 1, which is a, at the pipe "input".
    ASSERT_EQ(in_edges.count(""), 1u);
    EXPECT_EQ(in_edges.at("").endpoints, (std::set<keldo::sch::Endpoint>{{1, "input"}}));
    ASSERT_TRUE(data.pipe_index("out"));
    EXPECT_TRUE(data.pipe(*data.pipe_index("out"))->is_output());
    EXPECT_FALSE(data.pipe(*data.pipe_index("in"))->is_output());
    // Pipes and components are looked up separately, so the name of a pipe yields no component
    // index.
    EXPECT_FALSE(data.component_index("in"));
}

TEST_F(Engine_test, traversals_visit_each_vertex_once_and_list_every_path_that_reached_it)
{
    const auto engine = build_engine(diamond());
    ASSERT_NE(engine, nullptr);
    const auto& data = engine->data();
    // Vertices: 0 in, 1 a, 2 b, 3 c, 4 out.
    const auto order = [&data](bool upstream, std::size_t start)
    {
        std::vector<std::size_t> visited;
        for (auto it = data.traversal_begin(upstream, start); it != data.traversal_end(upstream); ++it)
            visited.push_back(it->id);
        return visited;
    };
    using Paths = std::vector<keldo::sch::Scheduler_data::Path>;

    // Downstream from in: a's endpoints are pushed b, c, out; out is visited
    // first, then c, whose push of b comes before the first b.
    EXPECT_EQ(order(false, 0), (std::vector<std::size_t>{0, 1, 4, 3, 2}));
    // The first argument picks the direction, 0 for downstream and 1 for upstream; 2 is neither
    // and yields an empty result, as the last check shows. The result is indexed by vertex, and
    // each path lists the vertices passed on the way, without the vertex itself.
    const auto downstream = data.discovery_paths(0, 0);
    // Vertex 2 is b. Once out is popped, b and c are left; popping c pushes a second b, which
    // comes off first with the path in, a, c. The older b follows with in, a.
    EXPECT_EQ(downstream[2], (Paths{{0, 1, 3}, {0, 1}}));
    // The start is reached through nothing, which is one empty path. A vertex that is not reached
    // has no path at all, like out in the upstream search below.
    EXPECT_EQ(downstream[0], (Paths{{}}));

    // Upstream from b: c first (the last endpoint), through which a is reached
    // before it is popped from b's own push.
    EXPECT_EQ(order(true, 2), (std::vector<std::size_t>{2, 3, 1, 0}));
    const auto upstream = data.discovery_paths(1, 2);
    EXPECT_EQ(upstream[1], (Paths{{2, 3}, {2}}));
    EXPECT_TRUE(upstream[4].empty());
    EXPECT_TRUE(data.discovery_paths(2, 2).empty());
}

// Pipe nodes come from connections, not from the component type: two pass-throughs left
// unconnected are valid, and their entries stay without nodes.
TEST_F(Engine_test, unused_component_pipes_get_no_pipe_node)
{
    const auto engine = build_engine(v2_pipeline(component(1, "a", pass) + component(2, "b", pass)));
    ASSERT_NE(engine, nullptr);
    auto& data = dynamic_cast<Data&>(engine->data());
    for (const auto& entry : data.entries())
    {
        EXPECT_TRUE(entry.inputs.empty());
        EXPECT_TRUE(entry.outputs.empty());
    }
}

TEST_F(Engine_test, the_log_line_of_a_failed_definition_masks_secret_values)
{
    Captured_log log;
    // "maybe" is a value of the wrong kind for fail_start and makes the creation fail, which
    // brings the whole definition into the log, the password included.
    const std::string definition =
        component(1, "a", pass, property("password", "hunter2") + property("fail_start", "maybe"));
    ASSERT_EQ(build_engine(v2_pipeline(definition)), nullptr);

    const std::string prefix = "Scheduler engine: Error creating component from definition: ";
    int lines = 0;
    for (const std::string& line : log.lines())
    {
        if (line.find(prefix) == std::string::npos)
            continue;
        ++lines;
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
        // Masking must stop at the secret: the value that caused the failure has to remain
        // readable.
        EXPECT_NE(line.find("maybe"), std::string::npos) << line;
        EXPECT_NE(line.find("[Debug]"), std::string::npos) << line;
    }
    // The checks above run only on matching lines, so without this count the test would pass if
    // the definition were never logged.
    EXPECT_EQ(lines, 1);
}

} // namespace
