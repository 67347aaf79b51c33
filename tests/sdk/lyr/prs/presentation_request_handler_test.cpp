// The path search of the presentation layer: the example chain from a
// source through a transformer to a presentation, the edge rule's weights,
// the traced search's log, and shortest paths cross-checked against
// networkx over the same vertices and weights.
#include "keldo/lyr/prs/document_store.h"
#include "keldo/lyr/prs/presentation_request_handler.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/prs_messages.h"
#include "support/data/json_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace keldo::test
{
namespace
{

namespace prs = keldo::lyr::prs;
using boost::property_tree::ptree;

// The text goes through from_json, so numbers written in quotes stay strings, and
// document_from_tree turns the resulting tree into the document the tests hand around.
prs::Document document(const std::string& json)
{
    return prs::document_from_tree(from_json(json));
}

// The tree returned by read() is held in a local because get_child gives a reference into it. The
// key must exist, since get_child throws otherwise, and must have at least one element, since
// begin() is dereferenced unchecked.
std::string first_element_json(const prs::Document& document, const std::string& key)
{
    const auto tree = document->read();
    return to_json(tree->get_child(key).begin()->second);
}

// One router, store and handler wired together, made afresh by each test that needs messages.
// Members are initialised in declaration order, so the store has to stand above the handler and
// the router above the recorder that takes it by reference.
struct Search
{
    std::shared_ptr<prs::msg::Message_router> router = std::make_shared<prs::msg::Message_router>();
    std::shared_ptr<prs::Document_store> store = std::make_shared<prs::Document_store>();
    std::shared_ptr<prs::Presentation_request_handler> handler =
        std::make_shared<prs::Presentation_request_handler>(store);
    Prs_messages messages{*router, {prs::msg::types::link_edge, prs::msg::types::log}};

    // Store and handler join the same router. The tests then call them directly and read the
    // results from what the handler sends out through that router.
    Search()
    {
        store->connect(router);
        handler->connect(router);
    }
};

TEST(Presentation_request_handler, the_example_chain_from_a_source_through_a_transformer_to_a_presentation)
{
    Search search;
    // X offers an image with sourceid 7, while T's own lists name no sourceid at all. R asks for
    // rgba with sourceid 7, so a chain exists only if the sourceid travels through T.
    const auto x = document(R"({"out": [{"data": {"type": "image"}, "sourceid": "7"}], "weight": "10"})");
    const auto t = document(R"({"ids": {"name": "T"}, "in": [{"data": {"type": "image"}}],
                                "out": [{"data": {"type": "rgba"}}], "weight": "999"})");
    const auto r = document(R"({"query": [{"sourceid": "7"}],
                                "in": [{"data": {"type": "rgba"}, "sourceid": "7"}], "weight": "1"})");
    search.store->store(x);
    search.store->store(t);
    // The JSON texts give no ids.id, so the ids are read back from the documents. Which of the two
    // sorts first is not fixed, hence the computed position: 1 if X sorts before T, otherwise 2.
    const std::string x_id = x->read()->get<std::string>("ids.id");
    const std::string t_id = t->read()->get<std::string>("ids.id");
    // R at 0, then the store in id order.
    const std::size_t x_position = x_id < t_id ? 1 : 2;

    search.handler->handle_request(r);

    const auto edges = search.messages.of_type(prs::msg::types::link_edge);
    // An assertion that ends the test, because edges[0] and edges[1] are indexed right below.
    ASSERT_EQ(edges.size(), 2u);
    const auto& first = *prs::msg::payload<std::shared_ptr<const prs::msg::Link_edge>>(*edges[0]);
    const auto& second = *prs::msg::payload<std::shared_ptr<const prs::msg::Link_edge>>(*edges[1]);
    EXPECT_EQ(first.name, "keldo::prs::presentation_request_handler");
    EXPECT_EQ(second.name, "keldo::prs::presentation_request_handler");
    // New documents: copies of X and R, and a T-instance between them.
    EXPECT_NE(first.from, x);
    EXPECT_EQ(first.from->read()->get<std::string>("ids.id"), x_id);
    // Both edges must share one and the same instance. Two separate documents with equal content
    // would break the chain into unconnected links.
    EXPECT_EQ(first.to, second.from);
    EXPECT_EQ(second.to->read()->get<std::string>("weight"), "1");
    const auto& instance = first.to;
    // The instance names its predecessor on the path by vertex position, stored as text, so the
    // number depends on the id order worked out above.
    EXPECT_EQ(instance->read()->get<std::string>("ids.transformer"), std::to_string(x_position));
    EXPECT_EQ(instance->read()->get<std::string>("ids.name"), "T");
    // The instance's lists are T's elements merged with what X offers: the sourceid 7 shows up in
    // both, though T declares it in neither. Expected text takes the same parse and print route,
    // so that layout cannot make a difference.
    EXPECT_EQ(first_element_json(instance, "in"), to_json(from_json(R"({"data": {"type": "image"}, "sourceid": "7"})")));
    EXPECT_EQ(first_element_json(instance, "out"), to_json(from_json(R"({"data": {"type": "rgba"}, "sourceid": "7"})")));
    EXPECT_EQ(instance->read()->get_child("in").size(), 1u);
    EXPECT_EQ(instance->read()->get_child("out").size(), 1u);
    // R carries no trace entry, so the search must stay silent in the log.
    EXPECT_EQ(search.messages.count(prs::msg::types::log), 0u);

    // Published the other way round, the source is offered to the request.
    search.messages.clear();
    // R has to be in the store now, since X is the request this time and the search must find R
    // there. Clearing the recorder first keeps the two edges of the first search out of the count.
    search.store->store(r);
    search.handler->handle_request(x);
    EXPECT_EQ(search.messages.count(prs::msg::types::link_edge), 2u);
}

// The router hands a document to the store and to the handler at the same
// time: a view and its source handled before the store took either of them
// must still be linked by the second search.
TEST(Presentation_request_handler, the_second_of_two_documents_not_yet_stored_finds_the_first)
{
    Search search;
    const auto source = document(R"({"out": [{"sourceid": "7"}], "weight": "10"})");
    const auto view = document(R"({"query": [{"sourceid": "7"}], "in": [{"sourceid": "7"}], "weight": "1"})");
    // Neither document is passed to the store by the test. The first search finds no partner and
    // yields no edge, but it must leave the view where the second search can see it.
    search.handler->handle_request(view);
    EXPECT_EQ(search.messages.count(prs::msg::types::link_edge), 0u);
    search.handler->handle_request(source);
    const auto edges = search.messages.of_type(prs::msg::types::link_edge);
    // The source's sourceid 7 covers what the view takes without a transformer, so the path is a
    // single edge running from source to view, even though the source was the request.
    ASSERT_EQ(edges.size(), 1u);
    const auto& edge = *prs::msg::payload<std::shared_ptr<const prs::msg::Link_edge>>(*edges[0]);
    EXPECT_EQ(edge.from->read()->get<std::string>("ids.id"), source->read()->get<std::string>("ids.id"));
    EXPECT_EQ(edge.to->read()->get<std::string>("ids.id"), view->read()->get<std::string>("ids.id"));
    // What the handler kept is the store's as well, held as weakly.
    EXPECT_TRUE(search.store->find(view->read()->get<std::string>("ids.id")));
}

// Two transformers offer the same conversion. Through the heavy one the path costs |10+999| +
// |999+1| = 2009, through the light one |10+5| + |5+1| = 21, so the first edge has to lead to the
// light one.
TEST(Presentation_request_handler, a_lighter_transformer_path_wins_and_nothing_matches_nothing)
{
    Search search;
    // The store holds documents weakly.
    const std::vector<prs::Document> kept = {
        document(R"({"out": [{"data": {"type": "image"}, "sourceid": "7"}], "weight": "10"})"),
        document(R"({"ids": {"name": "heavy"}, "in": [{"data": {"type": "image"}}],
                     "out": [{"data": {"type": "rgba"}}], "weight": "999"})"),
        document(R"({"ids": {"name": "light"}, "in": [{"data": {"type": "image"}}],
                     "out": [{"data": {"type": "rgba"}}], "weight": "5"})")};
    // The vector keeps the documents alive for the whole test; stored from temporaries they would
    // be gone before the search.
    for (const auto& stored : kept)
        search.store->store(stored);
    search.handler->handle_request(document(R"({"query": [{"sourceid": "7"}],
                                     "in": [{"data": {"type": "rgba"}, "sourceid": "7"}], "weight": "1"})"));
    const auto edges = search.messages.of_type(prs::msg::types::link_edge);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(prs::msg::payload<std::shared_ptr<const prs::msg::Link_edge>>(*edges[0])
                  ->to->read()->get<std::string>("ids.name"),
              "light");

    search.messages.clear();
    // Two requests that must give no edge: the first asks for a sourceid and an input that nothing
    // stored offers, the second matches the source's sourceid but has neither a weight nor an
    // input list.
    search.handler->handle_request(document(R"({"query": [{"sourceid": "8"}], "in": [{"x": "1"}], "weight": "1"})"));
    search.handler->handle_request(document(R"({"ids": {"name": "no weight"}, "query": [{"sourceid": "7"}]})"));
    EXPECT_EQ(search.messages.count(prs::msg::types::link_edge), 0u);
}

// A view whose query names a stream that no chain of transformers turns
// into what the view takes waits without a choice: the layer says so, for
// the view that came last and for the stream that came last alike.
TEST(Presentation_request_handler, a_query_matched_without_a_chain_is_logged)
{
    // The source's image meets the query by its sourceid, but the view takes rgba and no
    // transformer is present, so the query matches while no path exists.
    const auto source_json =
        R"({"ids": {"name": "cam"}, "out": [{"data": {"type": "image"}, "sourceid": "7"}],
                                 "weight": "10"})";
    const auto view_json = R"({"ids": {"name": "front"}, "query": [{"sourceid": "7"}],
                               "in": [{"data": {"type": "rgba"}, "sourceid": "7"}], "weight": "1"})";
    for (const bool view_first : {false, true})
    {
        SCOPED_TRACE(view_first);
        // A fresh set for each order, so that documents kept from the first round cannot serve the
        // second.
        Search search;
        const auto source = document(source_json);
        const auto view = document(view_json);
        // The capture starts before either request, because the message may be logged during the
        // handling itself.
        Captured_log log(keldo::log::Severity::Info);
        search.handler->handle_request(view_first ? view : source);
        search.handler->handle_request(view_first ? source : view);
        EXPECT_EQ(search.messages.count(prs::msg::types::link_edge), 0u);
        // The text names the source first and the view second in both rounds, whichever of them
        // was the request.
        EXPECT_TRUE(log.contains("No transformation from 'cam' to 'front' found."))
            << ::testing::PrintToString(log.messages());
    }
}

TEST(Presentation_request_handler, edge_weights_are_the_absolute_sum_and_the_first_match_decides)
{
    // Candidate 0 offers a and then b, candidate 1 requires b and then a. The edge weighs |-5 + 2|
    // = 3. Candidate 2 requires a, which is offered, but its weight is not a number, so it must
    // get no edge.
    const std::vector<ptree> candidates = {
        from_json(R"({"out": [{"a": "1"}, {"b": "2"}], "weight": "-5"})"),
        from_json(R"({"in": [{"b": "2"}, {"a": "1"}], "weight": "2"})"),
        from_json(R"({"in": [{"a": "1"}], "weight": "x"})"),
    };
    // Vertices are numbered by position in the candidate list, which is why the edge can be looked
    // up as 0 to 1.
    const auto build = prs::build_link_graph(candidates, "in", ptree());
    ASSERT_EQ(boost::num_edges(build.graph), 1u);
    const auto edge = boost::edge(0, 1, build.graph);
    // boost::edge returns a descriptor with a flag, and the descriptor may be used only if the
    // flag is true, so the test stops here otherwise.
    ASSERT_TRUE(edge.second);
    EXPECT_EQ(build.graph[edge.first].weight, 3);
    // The first requirement element that is covered decides the description.
    EXPECT_EQ(to_json(build.graph[edge.first].description), to_json(from_json(R"({"b": "2"})")));
}

TEST(Presentation_request_handler, a_traced_search_logs_its_query_edges_and_path)
{
    Search search;
    const std::vector<prs::Document> kept = {
        document(R"({"out": [{"data": {"type": "image"}, "sourceid": "7"}], "weight": "10"})"),
        document(R"({"ids": {"name": "T"}, "in": [{"data": {"type": "image"}}],
                     "out": [{"data": {"type": "rgba"}}], "weight": "999"})")};
    for (const auto& stored : kept)
        search.store->store(stored);
    // The trace child turns the logging on. Its one entry is counted again at the end of the test.
    const auto r = document(R"({"query": [{"sourceid": "7"}], "in": [{"data": {"type": "rgba"}, "sourceid": "7"}],
                                "weight": "1", "trace": {"entry": "test"}})");
    search.handler->handle_request(r);
    const auto logs = search.messages.of_type(prs::msg::types::log);
    ASSERT_EQ(logs.size(), 1u);
    const auto& log = *prs::msg::payload<std::shared_ptr<const prs::msg::PrsLog>>(*logs[0]);
    EXPECT_EQ(log.from, "keldo::prs::presentation_request_handler");
    EXPECT_EQ(log.header, "SHORTEST PATH DEBUG");
    // rfind with start position 0 matches only at the very beginning, so this tests a prefix.
    EXPECT_EQ(log.content.rfind("Query:\n", 0), 0u) << log.content;
    EXPECT_NE(log.content.find("\"sourceid\": \"7\""), std::string::npos) << log.content;
    // In the order the edges were added, which follows the documents' ids.
    const auto edges = log.content.substr(log.content.find("Edges:\n"));
    // The source and R have no ids.name and both appear as nameless. The weights are |10+999| =
    // 1009 and |999+1| = 1000. Both orders are accepted because the ids, and so the vertex order,
    // differ from run to run.
    EXPECT_TRUE(edges.rfind("Edges:\nnameless -> T[1009]\nT -> nameless[1000]\n", 0) == 0 ||
                edges.rfind("Edges:\nT -> nameless[1000]\nnameless -> T[1009]\n", 0) == 0)
        << log.content;
    EXPECT_NE(log.content.find("Shortest path:\nnameless-T-nameless\n"), std::string::npos) << log.content;
    // The search adds an entry of its own to the request's trace. A property tree allows equal
    // keys side by side, so the given entry and the new one make two.
    EXPECT_EQ(r->read()->get_child("trace").count("entry"), 2u);
}

// A document per vertex: it asks for {"node": its number} and offers one
// element per out-edge, so the edge rule gives exactly the listed edges.
std::vector<ptree> graph_documents(const std::vector<int>& weights, const std::vector<std::pair<int, int>>& edges)
{
    // The index in this vector is the vertex number, both in the edge list and in the paths
    // returned by the search.
    std::vector<ptree> documents(weights.size());
    for (std::size_t v = 0; v < weights.size(); ++v)
    {
        documents[v].put("ids.name", "v" + std::to_string(v));
        documents[v].put("weight", weights[v]);
        ptree wanted;
        wanted.put("node", v);
        // An array element in a property tree is a child with an empty key, the shape the JSON
        // parser produces too.
        documents[v].put_child("in", ptree()).push_back({"", wanted});
    }
    for (const auto& [from, to] : edges)
    {
        ptree offered;
        offered.put("node", to);
        // The list is created at a vertex's first out-edge only, because put_child replaces an
        // existing child and would drop the edges added before. Edge {0, 1} gives document 0 the
        // offer {"node": 1}, which covers what document 1 wants.
        if (!documents[from].get_child_optional("out"))
            documents[from].put_child("out", ptree());
        documents[from].get_child("out").push_back({"", offered});
    }
    return documents;
}

TEST(Presentation_request_handler, shortest_paths_agree_with_networkx)
{
    struct Case
    {
        std::vector<int> weights;
        std::vector<std::pair<int, int>> edges;
        int source;
        int target;
    };
    // The cases include negative weights, a zero-cost edge (|1 + -1|), a long chain against a
    // direct edge and, last, edges that point away from the target so that no path exists.
    const std::vector<Case> cases = {
        {{10, 999, 1}, {{0, 1}, {1, 2}}, 0, 2},
        {{1, 5, 7, 3}, {{0, 1}, {1, 3}, {0, 2}, {2, 3}}, 0, 3},
        {{-5, 2, 4, 0, 9}, {{0, 1}, {1, 2}, {2, 4}, {0, 3}, {3, 4}, {1, 4}}, 0, 4},
        {{3, 3, 3, 3, 3, 3}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {0, 5}}, 0, 5},
        {{1, -1, 20, 2, 6, 4}, {{0, 1}, {1, 2}, {1, 3}, {3, 2}, {2, 5}, {3, 4}, {4, 5}}, 0, 5},
        {{2, 8, 1}, {{1, 0}, {2, 1}}, 0, 2},
    };
    // The handler is not connected to a router here: search is called directly with the documents
    // and returns the path as vertex numbers.
    auto search = std::make_shared<prs::Presentation_request_handler>(std::make_shared<prs::Document_store>());
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const auto documents = graph_documents(c.weights, c.edges);
        const auto path = search->search(documents, c.source, c.target, false);
        // Stands for no path, matching the -1 the script prints.
        long ours = -1;
        if (!path.empty())
        {
            ours = 0;
            // Lengths are compared, not paths, as a tie may be broken either way: in the third
            // case 0-1-4 costs 3 + 11 and 0-3-4 costs 5 + 9, both 14. Writing k + 1 < size avoids
            // subtracting from an unsigned size.
            for (std::size_t k = 0; k + 1 < path.size(); ++k)
                ours += std::abs(c.weights[path[k]] + c.weights[path[k + 1]]);
            EXPECT_EQ(path.front(), static_cast<std::size_t>(c.source));
            EXPECT_EQ(path.back(), static_cast<std::size_t>(c.target));
        }
        std::ostringstream script;
        // All vertices are added before the edges, so that networkx knows even one without an edge
        // and reports a missing path rather than a missing node.
        script << "import networkx as nx\nG = nx.DiGraph()\nG.add_nodes_from(range(" << c.weights.size()
               << "))\nw = [";
        for (const int weight : c.weights)
            script << weight << ",";
        script << "]\nfor a, b in [";
        for (const auto& [a, b] : c.edges)
            script << "(" << a << "," << b << "),";
        script << "]:\n    G.add_edge(a, b, weight=abs(w[a] + w[b]))\n"
               << "try:\n    print(nx.dijkstra_path_length(G, " << c.source << ", " << c.target
               << ", weight='weight'))\nexcept nx.NetworkXNoPath:\n    print(-1)\n";
        // The script is passed to the shell in double quotes, so it must not contain any itself;
        // that is why its strings use single quotes.
        const auto output = command_output_lines("/usr/bin/python3 -c \"" + script.str() + "\"");
        ASSERT_EQ(output.size(), 1u) << "case " << i;
        EXPECT_EQ(std::stol(output[0]), ours) << "case " << i;
    }
}

} // namespace
} // namespace keldo::test
