#include "keldo/lyr/prs/presentation_request_handler.h"

#include "keldo/exception.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/prs/document_store.h"
#include "keldo/lyr/prs/part_names.h"
#include "keldo/lyr/prs/tree_operations.h"

#include <boost/graph/dijkstra_shortest_paths.hpp>
#include <boost/range/iterator_range.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace keldo::lyr::prs
{

using boost::property_tree::ptree;

namespace
{

// The property tree's integer reading: anything else counts as no weight.
std::optional<int> integer_weight(const ptree& tree)
{
    const auto value = tree.get_optional<int>(key(Document_key::weight));
    if (!value)
        return std::nullopt;
    return *value;
}

ptree first_element(const ptree& tree, const std::string& list_key)
{
    if (const auto list = tree.get_child_optional(list_key))
        for (const auto& [name, child] : *list)
            if (name.empty())
                return child;
    return {};
}

std::string label(const ptree& tree)
{
    if (const auto name = tree.get_optional<std::string>(key(Document_key::ids_name)))
        return *name;
    if (const auto name = tree.get_optional<std::string>(key(Document_key::endpoint_name)))
        return *name;
    return "nameless";
}

std::string json(const ptree& tree)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    boost::property_tree::write_json(out, tree, true);
    return out.str();
}

} // namespace

void add_link_edge(Link_graph_build& build, std::size_t a, std::size_t c, const Document_tree& source,
                   const Document_tree& target, const std::string& requirement_key, const Document_tree& defaults)
{
    const auto offers = source.get_child_optional(key(Document_key::out));
    const auto requirements = target.get_child_optional(requirement_key);
    if (!offers || !requirements)
        return;
    // The weights are read only for a pair that can match: reading a
    // number from a tree is the dearest step here.
    const auto source_weight = integer_weight(source);
    const auto target_weight = integer_weight(target);
    if (!source_weight || !target_weight)
        return;
    const int weight = std::abs(*source_weight + *target_weight);
    for (const auto& [x_key, x] : *requirements)
    {
        if (!x_key.empty())
            continue;
        for (const auto& [y_key, y] : *offers)
        {
            if (!y_key.empty())
                continue;
            ptree completed = complete(y, defaults);
            if (!covers(x, completed))
                continue;
            while (std::max(a, c) >= boost::num_vertices(build.graph))
                boost::add_vertex(build.graph);
            if (boost::edge(a, c, build.graph).second)
                return;
            const auto added = boost::add_edge(a, c, Link_edge_property{weight, std::move(completed)}, build.graph);
            if (added.second)
                build.edges.push_back(added.first);
            return;
        }
    }
}

Link_graph_build build_link_graph(const std::vector<Document_tree>& candidates, const std::string& requirement_key,
                                  const Document_tree& defaults)
{
    Link_graph_build build;
    for (std::size_t a = 0; a < candidates.size(); ++a)
        for (std::size_t c = 0; c < candidates.size(); ++c)
            if (a != c)
                add_link_edge(build, a, c, candidates[a], candidates[c], requirement_key, defaults);
    return build;
}

Presentation_request_handler::Presentation_request_handler(std::shared_ptr<Document_store> store)
    : store_(std::move(store))
{
    if (!store_)
        throw Invalid_pointer();
}

void Presentation_request_handler::connect(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    const std::weak_ptr<Presentation_request_handler> self = shared_from_this();
    router_ = router;
    connection_ = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe(connection_.id, msg::types::document);
}

void Presentation_request_handler::on_message(const msg::Message_ptr& message)
{
    if (message->type == msg::types::document)
        handle_request(msg::payload<Document>(*message));
}

void Presentation_request_handler::dispatch(const std::shared_ptr<msg::Message>& message)
{
    if (const auto router = router_.lock())
        router->dispatch(message, connection_.id);
}

void Presentation_request_handler::handle_request(const Document& document)
{
    if (!document)
        return;
    bool is_traced = false;
    if (traced(document))
    {
        trace(document, part_names::presentation_request_handler);
        is_traced = true;
    }
    const Document_tree own = *document->read();
    std::vector<Document> others;
    {
        // The router hands each document to the store and to this handler
        // at the same time: without keeping it here, two documents handled
        // at once (a view and the stream it asks for) could each miss the
        // other, and no chain would ever be found.
        const std::lock_guard<std::mutex> lock(candidates_mutex_);
        for (const auto& [id, stored] : store_->documents())
            others.push_back(stored);
        store_->keep(document);
    }

    // Which searches run depends only on the edges that the new document
    // (vertex 0) has with the others: the pairs of two other documents are
    // not built, and the others are read in place, so that each announcement
    // costs one pass over the store, not a pass over every pair of it. The
    // documents are copied only when a search is to run.
    Link_graph_build build;
    const std::string query = key(Document_key::query);
    for (std::size_t other = 0; other < others.size(); ++other)
    {
        const auto tree = others[other]->read();
        add_link_edge(build, other + 1, 0, *tree, own, query, ptree());
        add_link_edge(build, 0, other + 1, own, *tree, query, ptree());
    }
    if (boost::num_vertices(build.graph) == 0 || boost::num_edges(build.graph) == 0)
        return;
    std::vector<Document_tree> candidates;
    candidates.reserve(others.size() + 1);
    candidates.push_back(own);
    for (const auto& stored : others)
        candidates.push_back(*stored->read());
    // The sets of in- and out-edges are ordered by the other vertex.
    std::vector<std::size_t> sources;
    for (const auto& edge : boost::make_iterator_range(boost::in_edges(0, build.graph)))
        sources.push_back(boost::source(edge, build.graph));
    std::sort(sources.begin(), sources.end());
    // A query matched by a stream that no chain turns into what its view
    // takes leaves the view waiting without a choice: said once per search.
    const auto search_and_tell = [&](std::size_t source, std::size_t target)
    {
        if (search(candidates, source, target, is_traced).size() < 2)
            KELDO_LOG(Info, format("No transformation from '%s' to '%s' found.",
                                   log::client_text(label(candidates[source])),
                                   log::client_text(label(candidates[target]))));
    };
    if (!sources.empty())
    {
        for (const auto s : sources)
            search_and_tell(s, 0);
        return;
    }
    std::vector<std::size_t> targets;
    for (const auto& edge : boost::make_iterator_range(boost::out_edges(0, build.graph)))
        targets.push_back(boost::target(edge, build.graph));
    std::sort(targets.begin(), targets.end());
    for (const auto t : targets)
        search_and_tell(0, t);
}

std::vector<std::size_t> Presentation_request_handler::search(const std::vector<Document_tree>& candidates,
                                                              std::size_t source, std::size_t target,
                                                              bool is_traced)
{
    if (source >= candidates.size() || target >= candidates.size())
        return {};
    const ptree defaults = first_element(candidates[source], key(Document_key::out));
    const auto build = build_link_graph(candidates, key(Document_key::in), defaults);
    const auto& graph = build.graph;
    const std::size_t count = boost::num_vertices(graph);
    if (count == 0 || boost::num_edges(graph) == 0 || source >= count || target >= count)
        return {};

    std::vector<std::size_t> predecessors(count);
    std::vector<int> distances(count);
    boost::dijkstra_shortest_paths(
        graph, source,
        boost::predecessor_map(boost::make_iterator_property_map(predecessors.begin(),
                                                                 boost::get(boost::vertex_index, graph)))
            .distance_map(boost::make_iterator_property_map(distances.begin(),
                                                            boost::get(boost::vertex_index, graph)))
            .weight_map(boost::get(&Link_edge_property::weight, graph)));

    std::vector<std::size_t> path;
    if (target != source)
    {
        std::size_t v = target;
        while (v != source && predecessors[v] != v)
        {
            path.push_back(v);
            v = predecessors[v];
        }
        if (v == source)
        {
            path.push_back(source);
            std::reverse(path.begin(), path.end());
        }
        else
            path.clear();
    }

    if (is_traced && !path.empty())
    {
        std::string text = "Query:\n";
        text += json(first_element(candidates[target], key(Document_key::query)));
        text += "\nEdges:\n";
        for (const auto& edge : build.edges)
        {
            const auto from = boost::source(edge, graph);
            const auto to = boost::target(edge, graph);
            if (predecessors[to] != from)
                continue;
            text += label(candidates[from]) + " -> " + label(candidates[to]) + "[" +
                    std::to_string(graph[edge].weight) + "]\n";
        }
        text += "Shortest path:\n";
        for (std::size_t i = 0; i < path.size(); ++i)
            text += (i ? "-" : "") + label(candidates[path[i]]);
        text += "\n";
        dispatch(msg::make_log_message(part_names::presentation_request_handler, "SHORTEST PATH DEBUG",
                                       std::move(text)));
    }

    if (path.size() < 2)
        return path;
    std::vector<Document> chain;
    chain.push_back(document_from_tree(candidates[path.front()]));
    for (std::size_t i = 1; i + 1 < path.size(); ++i)
    {
        const auto u = path[i - 1];
        const auto v = path[i];
        const auto w = path[i + 1];
        auto link = new_document();
        {
            auto tree = link->write();
            put(*tree, Document_key::ids_transformer, std::to_string(u));
            put(*tree, Document_key::ids_name, get(candidates[v], Document_key::ids_name));
            append_element(*tree, key(Document_key::in), graph[boost::edge(u, v, graph).first].description);
            append_element(*tree, key(Document_key::out), graph[boost::edge(v, w, graph).first].description);
        }
        chain.push_back(std::move(link));
    }
    chain.push_back(document_from_tree(candidates[path.back()]));
    std::vector<std::shared_ptr<msg::Message>> messages;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        messages.push_back(msg::make_message(
            msg::types::link_edge,
            std::make_shared<const msg::Link_edge>(
                msg::Link_edge{part_names::presentation_request_handler, chain[i], chain[i + 1]})));
    for (const auto& message : messages)
        dispatch(message);
    return path;
}

} // namespace keldo::lyr::prs
