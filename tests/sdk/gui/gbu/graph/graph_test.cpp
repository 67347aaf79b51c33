// The graph model: vertex kinds, pipes from descriptions, the subject's
// access and change events.
#include "keldo/exception.h"
#include "keldo/gui/gbu/graph/graph.h"

#include "../gbu_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace keldo::test::gbu
{
namespace
{

using graph::Vertex_kind;

// Each kind has two texts, one to store and one to show, and the two lookups treat an unknown text
// differently: the display lookup returns Unknown, the storage lookup throws.
TEST(Vertex_kind, storage_and_display_texts_convert_both_ways)
{
    const std::vector<std::tuple<Vertex_kind, std::string, std::string>> table{
        {Vertex_kind::Input, "Input", "In"},          {Vertex_kind::In_out, "In_out", "In Out"},
        {Vertex_kind::Output, "Output", "Out"},       {Vertex_kind::Container, "Container", "Container"},
        {Vertex_kind::Unknown, "Unknown", "Unknown"},
    };
    for (const auto& [kind, storage, display] : table)
    {
        EXPECT_EQ(graph::vertex_kind_storage_text(kind), storage);
        EXPECT_EQ(graph::vertex_kind_from_storage_text(storage), kind);
        EXPECT_EQ(graph::vertex_kind_info().display_text(kind).str(), display);
        EXPECT_EQ(graph::vertex_kind_from_display_text(display), kind);
    }
    // "Input" is a storage text; the display text of that kind is "In".
    EXPECT_EQ(graph::vertex_kind_from_display_text("Input"), Vertex_kind::Unknown);
    EXPECT_EQ(graph::vertex_kind_from_display_text(""), Vertex_kind::Unknown);
    try
    {
        // The reverse mix-up: "In" is only a display text, so it must throw, and the message has
        // to quote the text.
        graph::vertex_kind_from_storage_text("In");
        FAIL() << "no exception";
    }
    catch (const keldo::Bad_enum_storage_string& e)
    {
        EXPECT_STREQ(e.what(), "keldo: Unable to convert 'In' to enum value.");
    }
}

TEST(Vertex_pipes, come_from_the_description_or_from_receiving_and_sending)
{
    graph::Vertex_properties listed;
    // Listed pipes are taken over by id, each with its name and description; the output pipe has
    // no description and gets an empty one.
    graph::set_vertex_pipes(listed, description("t::Listed"));
    EXPECT_EQ(listed.inputs, (graph::Pipe_map{{"in", {"In", "What comes in."}}}));
    EXPECT_EQ(listed.outputs, (graph::Pipe_map{{"out", {"Out", ""}}}));

    // No pipes are listed here, so the receiving and sending flags decide: each flag that is set
    // gives one standard pipe.
    auto plain = description("t::Plain", {}, false);
    graph::Vertex_properties receiving;
    graph::set_vertex_pipes(receiving, plain);
    EXPECT_EQ(receiving.inputs, (graph::Pipe_map{{"input", {"Input", ""}}}));
    EXPECT_EQ(receiving.outputs, (graph::Pipe_map{{"output", {"Output", ""}}}));

    plain.set_isreceiving(false);
    plain.set_issending(false);
    // A fresh record, so empty maps cannot be confused with pipes left from the call before.
    graph::Vertex_properties neither;
    graph::set_vertex_pipes(neither, plain);
    EXPECT_TRUE(neither.inputs.empty());
    EXPECT_TRUE(neither.outputs.empty());
    EXPECT_EQ(graph::connection_label(3, 7), "3->7");
}

TEST(Graph_subject, publishes_after_unlocking_and_a_throwing_observer_stops_no_other)
{
    const auto subject = graph::make_graph_subject();
    std::vector<int> seen;
    // Connected first, so its exception comes up before the second observer has been served.
    subject->signal().connect([&](const graph::Graph_change_event_ptr&)
                              { throw std::runtime_error("an observer's fault"); });
    subject->signal().connect(
        [&](const graph::Graph_change_event_ptr& event)
        {
            // The lock is free: the observer reads the graph itself.
            const auto reader = subject->read();
            // Packs three facts into one number: the event type times 100, the vertices in the
            // graph times 10, and the vertices the event lists.
            seen.push_back(static_cast<int>(event->type) * 100 +
                           static_cast<int>(boost::num_vertices(*reader)) * 10 +
                           static_cast<int>(event->vertices.size()));
        });
    {
        // The event goes out when writer is destroyed at the end of this block, by which time the
        // vertex is both in the graph and in the event.
        auto writer = graph::write_graph(*subject, graph::Graph_change_type::added);
        writer.event()->vertices.push_back(add_vertex(*writer, "a", Vertex_kind::In_out));
    }
    // An event that lists nothing still reaches the observers.
    graph::write_graph(*subject, graph::Graph_change_type::removed).release();
    // 11 is type 0 with one vertex in the graph and one listed; 110 is type 1 with one vertex in
    // the graph and none listed. The second write erased nothing, as the change type only labels
    // the event.
    EXPECT_EQ(seen, (std::vector<int>{11, 110}));
}

TEST(Vertex_properties, copies_share_definition_and_properties)
{
    graph::Graph g;
    const auto v = add_vertex(g, "a", Vertex_kind::In_out, "t::A");
    g[v].definition = std::make_shared<graph::Component_definition_safe>();
    g[v].properties = std::make_shared<keldo::gui::cmp::Property_entries>();
    // Copies the record but not what its pointers refer to, so a change made through one record's
    // definition or properties shows in the other.
    const graph::Vertex_properties copy = g[v];
    EXPECT_EQ(copy.definition, g[v].definition);
    EXPECT_EQ(copy.properties, g[v].properties);
    // The default size, as neither add_vertex nor this test sets one.
    EXPECT_EQ(copy.width, 130.0);
    EXPECT_EQ(copy.height, 130.0);
}

} // namespace
} // namespace keldo::test::gbu
