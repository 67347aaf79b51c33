// The presentation request handler: for every published document it looks
// for the cheapest chains of documents, from a source through transformers
// to a presentation, over a weighted graph of all stored documents, and
// sends one link edge (type 10) per hop of each chain it finds.
#pragma once

#include "keldo/lyr/prs/document.h"
#include "keldo/lyr/prs/message_router.h"

#include <boost/graph/adjacency_list.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::lyr::prs
{

class Document_store;

// The graph of a search: one vertex per candidate document, at most one
// edge from one vertex to another, each with its weight and the output
// description that matched.
struct Link_edge_property
{
    int weight = 0;
    Document_tree description;
};
using Link_graph = boost::adjacency_list<boost::setS, boost::vecS, boost::bidirectionalS, boost::no_property,
                                         Link_edge_property>;

// The edges of a graph in the order they were added.
struct Link_graph_build
{
    Link_graph graph;
    std::vector<Link_graph::edge_descriptor> edges;
};

// Adds the edge a -> c when what A offers under "out", each element
// completed with the defaults, covers an element of C's list at the key; its
// weight is |weight of A + weight of C|. Nothing when either list or weight
// is missing, or the edge exists already.
void add_link_edge(Link_graph_build& build, std::size_t a, std::size_t c, const Document_tree& source,
                   const Document_tree& target, const std::string& requirement_key,
                   const Document_tree& defaults);
// Every ordered pair of different positions, in ascending order.
Link_graph_build build_link_graph(const std::vector<Document_tree>& candidates, const std::string& requirement_key,
                                  const Document_tree& defaults);

class Presentation_request_handler : public std::enable_shared_from_this<Presentation_request_handler>
{
  public:
    // An empty store throws keldo::Invalid_pointer.
    explicit Presentation_request_handler(std::shared_ptr<Document_store> store);
    Presentation_request_handler(const Presentation_request_handler&) = delete;
    Presentation_request_handler& operator=(const Presentation_request_handler&) = delete;

    // Receives type 7.
    void connect(const std::shared_ptr<msg::Message_router>& router);

    // Searches from every source whose output covers the document's query,
    // or else to every request whose query the document's output covers.
    void handle_request(const Document& document);
    // The shortest path from the source position to the target position of
    // the candidates (Dijkstra over the "in" graph); sends its link edges
    // and, when traced, the "SHORTEST PATH DEBUG" log. Gives the path.
    std::vector<std::size_t> search(const std::vector<Document_tree>& candidates, std::size_t source,
                                    std::size_t target, bool traced);

  private:
    void on_message(const msg::Message_ptr& message);
    void dispatch(const std::shared_ptr<msg::Message>& message);

    std::shared_ptr<Document_store> store_;
    // Taking the candidates and keeping the document are one step: of two
    // documents handled at once, the second sees the first.
    std::mutex candidates_mutex_;
    std::weak_ptr<msg::Message_router> router_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs
