// The graph manager: both conversions, the reconciling of graph and
// pipeline, properties of placed components, statistics on edges, files.
#include "keldo/gui/gbu/graph/vertex_component.h"
#include "keldo/gui/gbu/mgr/graph_manager.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "../gbu_fixture.h"
#include "support/captured_log.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <google/protobuf/util/message_differencer.h>

#include <fstream>

namespace keldo::test::gbu
{
namespace
{

namespace fs = std::filesystem;
using graph::Vertex_kind;
using mgr::Pipeline;

// The order of the two properties matters to the tests below: index 0 is the frequency and index 1
// the password. The password's default text is the mask itself, so a component made from this
// description holds "********" without a test setting it.
const Description camera =
    description("t::Camera", {{"frequency", "Frequency", Definition::DOUBLE, "1"},
                              {"password", "Password", Definition::SECRET, "********", false, {}, true}});

// Places a vertex and attaches the camera description to it, whatever key is given. The second
// step is what makes the vertex convertible: a component placed with add_vertex alone has no
// definition, and graph_to_pipeline throws No_component_definition for it.
graph::Vertex add_component(graph::Graph& g, const std::string& name, const std::string& key = "t::Camera",
                            double x = 0, double y = 0)
{
    const auto v = add_vertex(g, name, Vertex_kind::In_out, key, x, y);
    graph::set_component_from_key(g[v], camera, key);
    return v;
}

// The comparison goes field by field and tells an unset field from one set to its default where
// the field tracks presence, so it is stricter than comparing getters.
bool equal(const google::protobuf::Message& a, const google::protobuf::Message& b)
{
    return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

// The first half traces the renaming, the second the numbering. One counter runs over the vertices
// in graph order, across input pipes, components and output pipes, although these end up in three
// separate lists of the pipeline.
TEST(Graph_to_pipeline, makes_names_unique_and_numbers_pipes_and_components_in_vertex_order)
{
    graph::Graph g;
    // Traced in vertex order: the first "Cam" is free and stays. The second is taken and gets a 1
    // appended, "Cam1". The third asks for "Cam1", which the second now holds, and becomes
    // "Cam11". An earlier vertex can thus take the name that a later one was given.
    add_component(g, "Cam");
    add_component(g, "Cam");
    add_component(g, "Cam1");
    Pipeline pipeline = mgr::fresh_pipeline(2);
    Captured_log log(keldo::log::Severity::Warning);
    mgr::graph_to_pipeline(g, pipeline);
    const auto& components = pipeline.recordingsettings().pipelinecomponents();
    ASSERT_EQ(components.size(), 3);
    EXPECT_EQ(components[0].name(), "Cam");
    EXPECT_EQ(components[1].name(), "Cam1");
    EXPECT_EQ(components[2].name(), "Cam11");
    EXPECT_TRUE(log.contains("Name has been adjusted from 'Cam' to 'Cam1'"));
    EXPECT_TRUE(log.contains("Name has been adjusted from 'Cam1' to 'Cam11'"));
    // Two lines for three components: the first one kept its name and is not reported.
    EXPECT_EQ(log.lines().size(), 2u);
    // The graph keeps its names.
    EXPECT_EQ(g[*std::next(boost::vertices(g).first)].name, "Cam");

    graph::Graph mixed;
    // Both coordinates are ties. Half away from zero gives 11 and -1, where rounding half to even
    // would give 10 and 0, so the pair tells the two rules apart.
    const auto a = add_vertex(mixed, "a", Vertex_kind::Input, "", 10.5, -0.5);
    // The component is placed between the two input pipes on purpose. Numbering each kind by
    // itself, or all pipes before the components, would give other ids than 0, 1, 2 and 3.
    const auto c = add_component(mixed, "c");
    const auto b = add_vertex(mixed, "b", Vertex_kind::Input);
    const auto o = add_vertex(mixed, "o", Vertex_kind::Output);
    // The three edges cover a named target pipe, a named source pipe and neither.
    add_edge(mixed, a, c, "", "in");
    add_edge(mixed, c, o, "out", "");
    add_edge(mixed, b, c);
    Pipeline converted;
    mgr::graph_to_pipeline(mixed, converted);
    const auto& body = converted.recordingsettings();
    ASSERT_EQ(body.pipelineinputpipes_size(), 2);
    EXPECT_EQ(body.pipelineinputpipes(0).id(), 0);
    EXPECT_EQ(body.pipelinecomponents(0).id(), 1);
    EXPECT_EQ(body.pipelineinputpipes(1).id(), 2);
    EXPECT_EQ(body.pipelineoutputpipes(0).id(), 3);
    // Positions rounded half away from zero; default sizes.
    EXPECT_EQ(body.pipelineinputpipes(0).layout().location().x(), 11);
    EXPECT_EQ(body.pipelineinputpipes(0).layout().location().y(), -1);
    EXPECT_EQ(body.pipelineinputpipes(0).layout().size().width(), 130);
    ASSERT_EQ(body.pipelinecomponentconnections_size(), 3);
    // The ends are the ids given above, by vertex position: a to c is 0 to 1, c to o is 1 to 3 and
    // b to c is 2 to 1.
    const std::vector<std::pair<int, int>> ends{{0, 1}, {1, 3}, {2, 1}};
    for (int i = 0; i < 3; ++i)
    {
        const auto& connection = body.pipelinecomponentconnections(i);
        EXPECT_EQ(connection.fromid(), ends[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(connection.toid(), ends[static_cast<std::size_t>(i)].second);
        EXPECT_EQ(connection.order(), 0);
        EXPECT_EQ(connection.threadmode(), v1::PipelineComponentConnection::MULTI_THREADED);
        // The getter returns false for an unset field as well, so presence is checked first: the
        // false is written explicitly.
        EXPECT_TRUE(connection.has_inactivewhennotrecording());
        EXPECT_FALSE(connection.inactivewhennotrecording());
        EXPECT_EQ(connection.connectionlayoutinformation().sourceconnector(), "1");
        EXPECT_EQ(connection.connectionlayoutinformation().sinkconnector(), "2");
    }
    // An empty pipe name leaves the field unset instead of writing an empty string, so a reader of
    // the pipeline can rely on presence.
    EXPECT_FALSE(body.pipelinecomponentconnections(0).has_frompipeid());
    EXPECT_EQ(body.pipelinecomponentconnections(0).topipeid(), "in");
    EXPECT_FALSE(body.pipelinecomponentconnections(1).has_topipeid());
    // The secret as the component holds it: the service's mask goes back as the mask.
    EXPECT_EQ(body.pipelinecomponents(0).properties(1).values(0).stringvalue(), "********");
}

// Some vertices are dropped quietly, others stop the conversion with an exception. The cases below
// fix which is which and, for a component without definition, the exact text.
TEST(Graph_to_pipeline, leaves_out_containers_and_refuses_what_cannot_be_written)
{
    graph::Graph g;
    add_component(g, "one");
    // The container is the second vertex but uses up no number: "two" gets id 1, not 2. The vertex
    // of unknown kind at the end is left out in the same way, without an exception.
    const auto box = add_vertex(g, "box", Vertex_kind::Container);
    const auto two = add_component(g, "two");
    add_vertex(g, "odd", Vertex_kind::Unknown);
    Pipeline pipeline;
    mgr::graph_to_pipeline(g, pipeline);
    ASSERT_EQ(pipeline.recordingsettings().pipelinecomponents_size(), 2);
    EXPECT_EQ(pipeline.recordingsettings().pipelinecomponents(1).id(), 1);
    // A container has no id in the pipeline, so an edge that ends on it cannot be expressed. The
    // conversion throws instead of dropping the edge.
    add_edge(g, two, box);
    EXPECT_THROW(mgr::graph_to_pipeline(g, pipeline), std::out_of_range);

    // No vertices: neither grabbers nor recording settings.
    graph::Graph empty;
    // The pipeline is filled beforehand to show that converting an empty graph clears both parts.
    // The version, 2 for a fresh pipeline of generation 1, is not touched.
    Pipeline full = mgr::fresh_pipeline(1);
    full.add_grabbers()->set_name("g");
    mgr::graph_to_pipeline(empty, full);
    EXPECT_EQ(full.grabbers_size(), 0);
    EXPECT_FALSE(full.has_recordingsettings());
    EXPECT_EQ(full.version(), 2);

    struct Case
    {
        std::string key;
        std::string text;
    };
    // A key reads type@device@discoverer. The message names device and discoverer together or not
    // at all: with "t::Camera@dev" there is no discoverer, so the text is the same as for the bare
    // type.
    const std::vector<Case> cases{
        {"t::Camera",
         "keldo::gui::gbu::mgr: Error converting graph to pipeline: Unable to find definition of "
         "component 'cam' (type 't::Camera')."},
        {"t::Camera@dev@disc",
         "keldo::gui::gbu::mgr: Error converting graph to pipeline: Unable to find "
         "definition of component 'cam' (type 't::Camera', device 'dev', discoverer 'disc')."},
        {"t::Camera@dev",
         "keldo::gui::gbu::mgr: Error converting graph to pipeline: Unable to find definition of "
         "component 'cam' (type 't::Camera')."},
    };
    for (const auto& c : cases)
    {
        graph::Graph bare;
        // Plain add_vertex sets the key but attaches no definition, which is the state under test.
        add_vertex(bare, "cam", Vertex_kind::In_out, c.key);
        try
        {
            // The exception is caught by hand because its text is compared. Without the failure
            // after the call, a conversion that throws nothing would pass unnoticed.
            mgr::graph_to_pipeline(bare, pipeline);
            ADD_FAILURE() << "no exception for " << c.key;
        }
        catch (const mgr::No_component_definition& e)
        {
            EXPECT_EQ(e.what(), c.text);
        }
    }

    graph::Graph far;
    // 3e9 lies above 2147483647, the largest 32-bit signed value. The conversion reports a
    // coordinate that does not fit and does not wrap it round.
    add_vertex(far, "far", Vertex_kind::Input, "", 3e9, 0);
    EXPECT_THROW(mgr::graph_to_pipeline(far, pipeline), keldo::Bad_cast_to);
    graph::Graph odd;
    // A vertex holds its kind as text, so a text that names no kind can get into the graph. "In"
    // is the start of both "Input" and "In_out" and still matches neither.
    odd[add_vertex(odd, "x", Vertex_kind::Input)].kind = "In";
    EXPECT_THROW(mgr::graph_to_pipeline(odd, pipeline), keldo::Bad_enum_storage_string);
}

// One input pipe, two components and one connection from the pipe to the first component. The ids
// 3, 7 and 8 neither start at 0 nor follow on, so that an id taken for a vertex position shows up.
// Other tests copy this pipeline and spoil one part of it; they count on id 3 being the input pipe
// and on there being no grabbers.
Pipeline sample_pipeline()
{
    Pipeline pipeline = mgr::fresh_pipeline(2);
    auto* body = pipeline.mutable_recordingsettings();
    auto* in = body->add_pipelineinputpipes();
    in->set_id(3);
    in->set_name("source");
    auto* cam = body->add_pipelinecomponents();
    cam->set_componenttype("t::Camera");
    cam->set_id(7);
    cam->set_name("front");
    cam->set_deviceid("dev");
    cam->set_discovererid("disc");
    cam->add_layers("L");
    auto* layout = cam->mutable_layout();
    layout->mutable_location()->set_x(40);
    layout->mutable_location()->set_y(-20);
    layout->mutable_size()->set_width(90);
    layout->mutable_size()->set_height(60);
    auto* frequency = cam->add_properties();
    frequency->set_key("frequency");
    // Property values travel as text here. The camera's definition makes the frequency a double,
    // so "5" is read back as 5.0 once the description is known.
    frequency->add_values()->set_stringvalue("5");
    // The second component has no name, no layout and a device id without a discoverer id, to
    // exercise the fallbacks.
    auto* other = body->add_pipelinecomponents();
    other->set_componenttype("t::Unknown");
    other->set_id(8);
    other->set_deviceid("only-device");
    auto* connection = body->add_pipelinecomponentconnections();
    connection->set_fromid(3);
    connection->set_toid(7);
    connection->set_order(0);
    connection->set_threadmode(v1::PipelineComponentConnection::SINGLE_THREADED);
    connection->set_topipeid("in");
    return pipeline;
}

TEST(Pipeline_to_graph, builds_vertices_with_keys_pipes_properties_and_labelled_edges)
{
    Descriptions descriptions;
    // Only the full key with device and discoverer is described. A lookup by "t::Camera" alone
    // would find nothing, and the front component would stay without properties.
    descriptions.add("t::Camera@dev@disc", camera);
    const auto g = mgr::pipeline_to_graph(sample_pipeline(), descriptions.lookup());
    ASSERT_EQ(boost::num_vertices(*g), 3u);
    // The vertices are read by position: input pipes come first, then the components in the order
    // of the message.
    auto it = boost::vertices(*g).first;
    const auto& source = (*g)[*it++];
    const auto& front = (*g)[*it++];
    const auto& other = (*g)[*it];
    EXPECT_EQ(source.kind, "Input");
    // The pipe has no layout in the message. It lands at 0 with the default width of 130, while
    // the front component keeps its stored 40 and 60.
    EXPECT_EQ(source.x, 0.0);
    EXPECT_EQ(source.width, 130.0);
    EXPECT_EQ(front.name, "front");
    EXPECT_EQ(front.component_key, "t::Camera@dev@disc");
    EXPECT_EQ(front.x, 40.0);
    EXPECT_EQ(front.height, 60.0);
    EXPECT_EQ(front.layers, (std::vector<std::string>{"L"}));
    EXPECT_EQ(front.inputs.count("in"), 1u);
    ASSERT_TRUE(front.properties);
    EXPECT_EQ(std::get<double>((*front.properties)[0].second->get_value()), 5.0);
    // A device id without discoverer id: the type alone; unknown: nothing attached.
    EXPECT_EQ(other.component_key, "t::Unknown");
    // A component without a name is shown under its type.
    EXPECT_EQ(other.name, "t::Unknown");
    EXPECT_FALSE(other.definition);
    EXPECT_FALSE(other.properties);
    EXPECT_TRUE(other.inputs.empty());
    ASSERT_EQ(boost::num_edges(*g), 1u);
    const auto edge = *boost::edges(*g).first;
    // The edge's name is built from the pipeline ids, not from the vertex positions, which would
    // give "0->1".
    EXPECT_EQ((*g)[edge].name, "3->7");
    EXPECT_EQ((*g)[edge].source_pipe, "");
    EXPECT_EQ((*g)[edge].target_pipe, "in");
    // The rate is empty rather than 0 until statistics arrive for the edge.
    EXPECT_FALSE((*g)[edge].packets_per_second);

    // Back into a pipeline: the component as it was, with new ids.
    Pipeline again;
    // Works on a copy from which the undescribed component is removed, since graph_to_pipeline
    // would throw for it. Boost wants the edges of a vertex cleared before the vertex is removed,
    // hence the order of the two calls.
    auto known = *g;
    const auto unknown = *std::next(boost::vertices(known).first, 2);
    boost::clear_vertex(unknown, known);
    boost::remove_vertex(unknown, known);
    mgr::graph_to_pipeline(known, again);
    const auto& written = again.recordingsettings().pipelinecomponents(0);
    // The old id 7 is not kept: the pipe is vertex 0 and the component vertex 1. Device and
    // discoverer are taken apart from the component key again.
    EXPECT_EQ(written.id(), 1);
    EXPECT_EQ(written.deviceid(), "dev");
    EXPECT_EQ(written.layout().size().width(), 90);
    EXPECT_EQ(written.layers(0), "L");
}

TEST(Pipeline_to_graph, refuses_repeated_ids_and_unresolved_readers_and_skips_dangling_connections)
{
    auto repeated = sample_pipeline();
    // Id 3 belongs to the input pipe. Ids must be unique across pipes and components together,
    // because a connection names its ends by id alone.
    repeated.mutable_recordingsettings()->mutable_pipelinecomponents(1)->set_id(3);
    EXPECT_THROW(mgr::pipeline_to_graph(repeated, {}), keldo::cntr::Map_insertion_failure);

    auto grabbers = sample_pipeline();
    // Repeated grabber names are refused even though no component of this pipeline reads from a
    // grabber.
    grabbers.add_grabbers()->set_name("g");
    grabbers.add_grabbers()->set_name("g");
    EXPECT_THROW(mgr::pipeline_to_graph(grabbers, {}), keldo::cntr::Map_insertion_failure);

    auto reader = sample_pipeline();
    auto* grabber = reader.add_grabbers();
    grabber->set_name("cam1");
    grabber->set_grabbertype("v1::Camera");
    auto* component = reader.mutable_recordingsettings()->mutable_pipelinecomponents(1);
    // A reader stands for the grabber it names and takes that grabber's type as its key. The steps
    // below go from no name property, to a name that resolves to "v1::Camera", to a name that no
    // grabber has; the first and the last throw.
    component->set_componenttype("GrabberReader");
    component->clear_deviceid();
    EXPECT_THROW(mgr::pipeline_to_graph(reader, {}), keldo::Exception);
    auto* name = component->add_properties();
    name->set_key("GrabberName");
    name->add_values()->set_stringvalue("cam1");
    const auto resolved = mgr::pipeline_to_graph(reader, {});
    EXPECT_EQ((*resolved)[*std::next(boost::vertices(*resolved).first, 2)].component_key, "v1::Camera");
    name->mutable_values(0)->set_stringvalue("nobody");
    EXPECT_THROW(mgr::pipeline_to_graph(reader, {}), std::out_of_range);

    auto dangling = sample_pipeline();
    // Id 99 belongs to no element. Unlike a repeated id this does not stop the conversion: the
    // edge is dropped and logged, and a graph still comes back.
    dangling.mutable_recordingsettings()->mutable_pipelinecomponentconnections(0)->set_toid(99);
    Captured_log log;
    const auto g = mgr::pipeline_to_graph(dangling, {});
    EXPECT_EQ(boost::num_edges(*g), 0u);
    EXPECT_TRUE(
        log.contains("The connection from 3 to 99 names no element of the pipeline; it is left out."));

    // An empty pipeline gives an empty graph, not a null pointer.
    EXPECT_EQ(boost::num_vertices(*mgr::pipeline_to_graph(Pipeline(), {})), 0u);
}

class Graph_manager_test : public ::testing::Test
{
  protected:
    Graph_manager_test()
    {
        // The slot looks the key up when the manager asks, so a description that a test adds later
        // is found by the next request.
        manager.component_description_request().connect([this](const std::string& key)
                                                        { return descriptions.find(key); });
    }

    // Declared before the manager and so destroyed after it: the slot above reads this member
    // through the fixture.
    Descriptions descriptions;
    mgr::Graph_manager manager;
};

TEST_F(Graph_manager_test, starts_with_a_system_v2_pipeline_and_changes_with_the_generation)
{
    // The version is not the generation. In this test generation 2 goes with version 3, generation
    // 1 with version 2 and generation 0 with version 255.
    EXPECT_EQ(manager.pipeline().version(), 3);
    EXPECT_EQ(manager.pipeline().recordingsettings().name(), "System V2 Pipeline");
    ASSERT_TRUE(manager.graph());
    EXPECT_EQ(boost::num_vertices(*manager.graph()->read()), 0u);
    // A pipeline with a version and a name but no elements still counts as empty.
    EXPECT_TRUE(mgr::is_empty_pipeline(manager.pipeline()));

    manager.set_system_generation(1);
    // A change of generation drops the graph along with the pipeline. Until synchronize makes a
    // new one, callers must expect a null graph, and update_pipeline_from_graph throws
    // Invalid_pointer.
    EXPECT_FALSE(manager.graph());
    EXPECT_EQ(manager.pipeline().version(), 2);
    EXPECT_EQ(manager.pipeline().recordingsettings().name(), "System V1 Pipeline");
    EXPECT_THROW(manager.update_pipeline_from_graph(), keldo::Invalid_pointer);
    manager.set_system_generation(0);
    EXPECT_EQ(manager.pipeline().version(), 255);
    manager.synchronize(false);
    ASSERT_TRUE(manager.graph());
}

// Follows one manager through both outcomes. As long as the graph converts, synchronize(false)
// leaves the graph object in place; passing true, or a graph that does not convert, leads to a
// rebuild.
TEST_F(Graph_manager_test, synchronize_keeps_an_edited_graph_and_rebuilds_one_that_does_not_convert)
{
    {
        // The block ends the write access before the manager works on the graph again.
        auto writer = graph::write_graph(*manager.graph(), graph::Graph_change_type::added);
        add_component(*writer, "front");
    }
    {
        Captured_log log;
        manager.synchronize(false);
        // The graph has a component by now, but the pipeline has not been updated from it and is
        // still empty, which is what the message speaks of. The single component found after the
        // update below shows that the edit survived.
        EXPECT_TRUE(log.contains("An empty pipeline has been set."));
        EXPECT_FALSE(log.contains("A pipeline has been set."));
    }
    manager.update_pipeline_from_graph();
    EXPECT_EQ(manager.pipeline().recordingsettings().pipelinecomponents_size(), 1);
    {
        Captured_log log;
        manager.synchronize(false);
        // Graph and pipeline agree after the update, so nothing is set and nothing logged.
        EXPECT_TRUE(log.lines().empty());
    }
    // Kept to compare identity: an equal pointer means the same graph object, a different one
    // means it was rebuilt.
    const auto kept = manager.graph();
    ASSERT_TRUE(manager.take_pipeline(sample_pipeline()));
    {
        Captured_log log;
        manager.synchronize(false);
        EXPECT_TRUE(log.contains("A pipeline has been set."));
    }
    EXPECT_EQ(manager.graph(), kept);

    // A graph of unknown components no longer converts: rebuilt, and once
    // the description is known the components get their properties.
    manager.synchronize(true);
    EXPECT_NE(manager.graph(), kept);
    EXPECT_THROW(manager.update_pipeline_from_graph(), mgr::No_component_definition);
    // Both components need a description. One left without a definition would be enough to make
    // the conversion throw again.
    descriptions.add("t::Camera@dev@disc", camera);
    descriptions.add("t::Unknown", description("t::Unknown"));
    // No rebuild is forced here. It happens because the graph does not convert, and this time the
    // lookup finds both descriptions.
    manager.synchronize(false);
    const auto reader = manager.graph()->read();
    for (const auto v : boost::make_iterator_range(boost::vertices(*reader)))
    {
        if ((*reader)[v].kind == "In_out")
        {
            EXPECT_TRUE((*reader)[v].properties) << (*reader)[v].name;
        }
    }
}

TEST_F(Graph_manager_test, a_pipeline_that_is_no_graph_leaves_pipeline_and_graph_as_they_were)
{
    ASSERT_TRUE(manager.take_pipeline(sample_pipeline()));
    // Taking a pipeline does not by itself bring the graph up to date, so the graph is rebuilt
    // before its pointer is remembered.
    manager.rebuild_graph();
    const auto graph = manager.graph();
    auto bad = sample_pipeline();
    // Gives the first component the id of the input pipe. pipeline_to_graph throws for this;
    // take_pipeline turns the exception into a logged message and a false result.
    bad.mutable_recordingsettings()->mutable_pipelinecomponents(0)->set_id(3);
    Captured_log log;
    EXPECT_FALSE(manager.take_pipeline(bad));
    EXPECT_TRUE(log.contains(
        "The pipeline cannot be shown as a graph and is not taken: keldo::cntr: Map insertion failed."));
    EXPECT_TRUE(equal(manager.pipeline(), sample_pipeline()));
    EXPECT_EQ(manager.graph(), graph);
}

TEST_F(Graph_manager_test, placed_components_get_their_properties_and_the_change_is_published)
{
    // The description has to be known before the component is placed, because the manager asks for
    // it while handling the added event.
    descriptions.add(camera);
    std::vector<graph::Graph_change_event> events;
    // The events are copied, so that they can be examined after the signal has returned.
    manager.graph()->signal().connect([&](const graph::Graph_change_event_ptr& e) { events.push_back(*e); });
    graph::Vertex placed;
    {
        auto writer = graph::write_graph(*manager.graph(), graph::Graph_change_type::added);
        placed = add_vertex(*writer, "cam", Vertex_kind::In_out, "t::Camera");
        writer.event()->vertices.push_back(placed);
        writer.event()->vertices.push_back(add_vertex(*writer, "in", Vertex_kind::Input));
    }
    // The manager publishes its changed event from within its own observer
    // of the added one, so observers connected after it see changed first.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, graph::Graph_change_type::changed);
    // The changed event lists both vertices, the pipe node included, although only the component
    // has properties to get.
    EXPECT_EQ(events[0].vertices.size(), 2u);
    EXPECT_EQ(events[1].type, graph::Graph_change_type::added);
    const auto reader = manager.graph()->read();
    ASSERT_TRUE((*reader)[placed].properties);
    EXPECT_EQ((*reader)[placed].definition->read()->componenttype(), "t::Camera");
}

TEST_F(Graph_manager_test, statistics_reach_the_edges_they_name)
{
    // Two edges between the same components that differ only in the target pipe: matching on the
    // components alone would put the figures on both.
    graph::Edge measured;
    graph::Edge other_pipe;
    {
        auto writer = graph::write_graph(*manager.graph(), graph::Graph_change_type::added);
        const auto a = add_component(*writer, "a");
        const auto b = add_component(*writer, "b");
        measured = add_edge(*writer, a, b, "out", "in");
        other_pipe = add_edge(*writer, a, b, "out", "side");
    }
    mgr::Connection_statistics_response response;
    auto* statistic = response.add_connectionstatistics();
    statistic->set_sourcecomponentname("a");
    statistic->set_sourcepipename("out");
    statistic->set_sinkcomponentname("b");
    statistic->set_sinkpipename("in");
    statistic->set_sourcecomponentid(0);
    statistic->set_sinkcomponentid(1);
    statistic->set_packetspersecond(2.5f);
    statistic->set_bytespersecond(1000);
    // Collects the number of edges in each event. The expected {1, 1} means one event per update,
    // listing the measured edge and not its neighbour.
    std::vector<std::size_t> listed;
    manager.graph()->signal().connect([&](const graph::Graph_change_event_ptr& e)
                                      { listed.push_back(e->edges.size()); });
    manager.update_connection_statistics(response);
    {
        // The read access is closed with this block, before the next update writes to the graph.
        const auto reader = manager.graph()->read();
        EXPECT_EQ((*reader)[measured].packets_per_second, 2.5f);
        EXPECT_EQ((*reader)[measured].bytes_per_second, 1000);
        // An edge that was never measured stays empty, also after the second update. Zero is kept
        // for edges that had a figure once and have none now.
        EXPECT_FALSE((*reader)[other_pipe].packets_per_second);
    }
    // Measured before, not now: 0.
    manager.update_connection_statistics(mgr::Connection_statistics_response());
    const auto reader = manager.graph()->read();
    EXPECT_EQ((*reader)[measured].packets_per_second, 0.0f);
    EXPECT_EQ((*reader)[measured].bytes_per_second, 0);
    EXPECT_FALSE((*reader)[other_pipe].bytes_per_second);
    EXPECT_EQ(listed, (std::vector<std::size_t>{1, 1}));
}

// A file is a length of four bytes, lowest byte first, followed by the serialized pipeline. Saving
// replaces the extension by kdp, and loading applies the same rule to the path it is given.
TEST_F(Graph_manager_test, files_are_written_owner_only_as_kdp_and_bad_files_are_refused)
{
    Temporary_folder folder;
    {
        auto writer = graph::write_graph(*manager.graph(), graph::Graph_change_type::added);
        add_component(*writer, "front");
    }
    const auto chosen = folder.path() / "mine.bin";
    manager.save_file(chosen.string());
    const auto written = folder.path() / "mine.kdp";
    ASSERT_TRUE(fs::exists(written));
    EXPECT_FALSE(fs::exists(chosen));
    // Masking with perms::all leaves out the set-id and sticky bits. What remains must be exactly
    // read and write for the owner, 0600.
    EXPECT_EQ(fs::status(written).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream in(written, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string serialized = manager.pipeline().SerializeAsString();
    ASSERT_EQ(bytes.size(), serialized.size() + 4);
    // Each byte goes through unsigned char first: where char is signed, a byte of 0x80 or more
    // would otherwise be sign-extended and spoil the upper bits. For a length of 300 the bytes are
    // 0x2C, 0x01, 0, 0, giving 44 + 256.
    const auto length = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) |
                        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
                        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 |
                        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3])) << 24;
    EXPECT_EQ(length, serialized.size());
    EXPECT_EQ(bytes.substr(4), serialized);

    mgr::Graph_manager other;
    // Loads through "mine.bin", which does not exist, and gets "mine.kdp". This manager has no
    // description source connected, so taking a file does not depend on one.
    ASSERT_TRUE(other.load_file(chosen.string()));
    EXPECT_TRUE(equal(other.pipeline(), manager.pipeline()));

    const auto short_file = folder.path() / "short.kdp";
    // Three bytes are fewer than the length field itself needs.
    std::ofstream(short_file, std::ios::binary) << "abc";
    auto damaged_bytes = bytes;
    // Offsets 6 and 7 lie behind the four length bytes. The length stays right and only the
    // message is damaged, so this file gets as far as the parser.
    damaged_bytes[6] = '\xff';
    damaged_bytes[7] = '\xff';
    const auto damaged = folder.path() / "damaged.kdp";
    // The temporary stream is closed at the end of the statement, so the bytes are written before
    // the file is loaded.
    std::ofstream(damaged, std::ios::binary) << damaged_bytes;
    for (const auto& path : {short_file, damaged, folder.path() / "missing.kdp"})
    {
        Captured_log log;
        EXPECT_FALSE(other.load_file(path.string())) << path;
        EXPECT_TRUE(log.contains("Error parsing pipeline '" + path.string() + "'")) << path;
        // Of the three files only the damaged one may report a parse failure. The short and the
        // missing one are refused earlier.
        EXPECT_EQ(log.contains("Could not parse input."), path == damaged) << path;
    }
    EXPECT_FALSE(other.load_file(""));
    // The failed loads have left the pipeline of the successful one in place.
    EXPECT_TRUE(equal(other.pipeline(), manager.pipeline()));

    // A graph that does not convert is not saved.
    {
        auto writer = graph::write_graph(*manager.graph(), graph::Graph_change_type::added);
        // The fixture has no description for this key, so the manager cannot attach a definition
        // when the vertex is placed.
        add_vertex(*writer, "bare", Vertex_kind::In_out, "t::Camera");
    }
    const auto refused = folder.path() / "refused.kdp";
    Captured_log log;
    manager.save_file(refused.string());
    // save_file converts the graph itself; when that fails, no file is left behind.
    EXPECT_FALSE(fs::exists(refused));
    EXPECT_TRUE(log.contains("Error saving pipeline '" + refused.string() +
                             "': keldo::gui::gbu::mgr: Error converting graph to pipeline: Unable to find "
                             "definition of component 'bare' (type 't::Camera')."));
}

} // namespace
} // namespace keldo::test::gbu
