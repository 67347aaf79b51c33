// The graph synchroniser between the graph model and the QML graph, and the
// connection rules: unique names, pipes of drawn edges, rebuilds with ports,
// groups and statistics labels, edge admission and the filename stem.
#include "graph_items_fixture.h"

#include "keldo/cmp/pb/property_definition.h"

#include "../gbu_fixture.h"
#include "support/captured_log.h"

#include <QLocale>

#include <tuple>

namespace keldo::test::gbu
{
namespace
{

// The storage text of the kind that components have, as add_vertex of the fixture expects it.
const std::string in_out = "In_out";
const std::string sha_writer =
    "keldo::cmp::plg::diskio::file_writer::base_type_writer_sha256::Base_type_writer_sha256";

using Synchroniser_test = Graph_items_test;

// Names are compared without regard to case and to blanks at the ends, while the text the user
// typed is kept and only gets a number appended. A correction has to reach both the label and the
// vertex.
TEST_F(Synchroniser_test, dropped_and_renamed_nodes_take_the_next_free_name)
{
    ASSERT_TRUE(graph_);
    const auto clock = std::make_shared<keldo::pb::Component_description_safe>(
        std::in_place, typed_description("Clock", {}, {{"output", {"base_type"}}}));
    std::vector<qan::Node*> nodes;
    // The x positions are 0, 10 and 20, so the third node is expected at 20.
    for (int i = 0; i < 3; ++i)
        nodes.push_back(sync_.add_component_node(subject_, graph_.get(), clock, 10.0 * i, 20.0));
    ASSERT_TRUE(nodes[0] && nodes[1] && nodes[2]);
    std::vector<std::string> names;
    for (qan::Node* node : nodes)
    {
        names.push_back(node->getLabel().toStdString());
        EXPECT_EQ(vertex(*sync_.find_vertex(node)).name, node->getLabel().toStdString());
    }
    // The first node takes the plain name and the numbering starts at 2.
    EXPECT_EQ(names, (std::vector<std::string>{"Clock", "Clock 2", "Clock 3"}));
    const auto third = vertex(*sync_.find_vertex(nodes[2]));
    EXPECT_EQ(third.x, 20.0);
    EXPECT_EQ(third.width, 130.0);
    EXPECT_EQ(nodes[2]->getItem()->width(), 130.0);

    // The base keeps its blank; the corrected name reaches the vertex.
    nodes[1]->setLabel("clock ");
    // "clock " collides with the first node's "Clock". Its own blank stays and " 2" is appended,
    // which makes two blanks in a row.
    EXPECT_EQ(nodes[1]->getLabel(), "clock  2");
    EXPECT_EQ(vertex(*sync_.find_vertex(nodes[1])).name, "clock  2");
    nodes[2]->setLabel("  CLOCK");
    // "clock  2" (two blanks) is taken, but not "clock 2".
    EXPECT_EQ(nodes[2]->getLabel(), "  CLOCK 2");
    // Geometry reaches the vertex too.
    nodes[0]->getItem()->setPosition({300, 400});
    EXPECT_EQ(vertex(*sync_.find_vertex(nodes[0])).x, 300.0);
    EXPECT_EQ(vertex(*sync_.find_vertex(nodes[0])).y, 400.0);
}

// Builds all items from a model that was filled beforehand, then removes an edge and a node. The
// four vertices become three nodes and one group, since a container is not counted as a node.
TEST_F(Synchroniser_test, rebuild_makes_nodes_with_ports_edges_on_ports_and_groups)
{
    ASSERT_TRUE(graph_);
    const Description source = typed_description("Source", {}, {{"output", {"A"}}});
    const Description sink = typed_description("Sink", {{"input", {"A"}}, {"b", {"A"}}}, {});
    const auto room = add_vertex("Room", "Container");
    // The vertex refers to its group by the name "Room", not by the vertex descriptor.
    const auto a = add_vertex("A", in_out, "Source", &source, "Room");
    const auto b = add_vertex("B", in_out, "Sink", &sink);
    const auto pipe = add_vertex("out", "Output");
    // The three edges cover pipes left empty, pipes named, and an end on a pipe node, which has no
    // ports.
    add_model_edge(a, b, "", "");
    add_model_edge(a, b, "output", "b");
    add_model_edge(b, pipe, "", "");
    {
        // The repeated layer checks that duplicates are dropped, for the node as well as for the
        // graph. A width of 0 is not applied: the item keeps the 150 of its delegate.
        auto access = graph::write_graph(*subject_, graph::Graph_change_type::changed);
        (*access)[a].layers = {"x", "y", "x"};
        (*access)[b].layers = {"z"};
        (*access)[b].width = 0;
        (*access)[a].x = 40;
    }
    int layer_signals = 0;
    QObject::connect(graph_.get(), &qml::Custom_graph::layersChanged, [&] { ++layer_signals; });
    sync_.rebuild_items(subject_, graph_.get());

    EXPECT_EQ(graph_->getNodeCount(), 3);
    EXPECT_EQ(graph_->getGroupCount(), 1);
    EXPECT_EQ(graph_->getEdgeCount(), 3);
    EXPECT_EQ(graph_->layers(), (QStringList{"x", "y", "z"}));
    // Two nodes bring layers, yet the signal comes once for the whole rebuild.
    EXPECT_EQ(layer_signals, 1);

    auto* node_a = qobject_cast<qml::Component_node*>(node_of(a));
    auto* node_b = qobject_cast<qml::Component_node*>(node_of(b));
    ASSERT_TRUE(node_a && node_b);
    EXPECT_EQ(node_a->groups(), (QStringList{"x", "y"}));
    EXPECT_EQ(node_a->component_type(), "Source");
    // The type's icon under its current version: nodes of one type share one picture.
    EXPECT_EQ(node_a->image_url(),
              QUrl(QString::fromStdString("image://image_provider/" +
                                          descriptions_->image_provider()->versioned_id("Source"))));
    EXPECT_TRUE(node_a->image_url().toString().startsWith("image://image_provider/Source?v="));
    // The group item is found through the container's vertex, just as a node is found through its
    // own.
    EXPECT_EQ(node_a->getGroup(), sync_.group_of(room));
    EXPECT_EQ(node_a->getItem()->x(), 40.0);
    EXPECT_EQ(node_b->getItem()->width(), 150.0); // the delegate's own
    // The vertex has no property list, so the node gets no model rather than an empty one.
    EXPECT_EQ(node_b->component_properties(), nullptr);
    EXPECT_EQ(node_a->getItem()->getConnectable(), qan::NodeItem::Connectable::UnConnectable);
    EXPECT_EQ(node_of(pipe)->getItem()->objectName(), "outputNode");

    // Inputs on the left in key order, with their descriptions.
    const auto& ports = node_b->getItem()->getPorts();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0]->getId(), "b");
    EXPECT_EQ(ports[1]->getId(), "input");
    EXPECT_EQ(ports[0]->getDockType(), qan::NodeItem::Dock::Left);
    EXPECT_EQ(ports[0]->getType(), qan::PortItem::Type::In);
    EXPECT_EQ(ports[0]->getConnectable(), qan::NodeItem::Connectable::InConnectable);
    EXPECT_FALSE(ports[0]->getSelectable());
    EXPECT_EQ(ports[1]->property("description").toString(), "Takes input.");
    qan::PortItem* output = node_a->getItem()->findPort("output");
    ASSERT_TRUE(output);
    EXPECT_EQ(output->getDockType(), qan::NodeItem::Dock::Right);
    EXPECT_TRUE(output->getSelectable());

    // Empty pipes bind "output" and "input"; a pipe node end stays on it.
    qan::Edge* first = graph_->getEdgeAt(0);
    qan::Edge* second = graph_->getEdgeAt(1);
    EXPECT_EQ(first->getItem()->getSourceItem(), output);
    EXPECT_EQ(first->getItem()->getDestinationItem(), node_b->getItem()->findPort("input"));
    EXPECT_EQ(second->getItem()->getDestinationItem(), node_b->getItem()->findPort("b"));
    EXPECT_EQ(graph_->getEdgeAt(2)->getItem()->getDestinationItem(), node_of(pipe)->getItem());
    EXPECT_EQ(graph_->get_edge_multiplicity(first), 1);

    // Removing one of two edges between the same components leaves the other.
    sync_.remove_edge(subject_, second);
    graph_->removeEdge(second);
    EXPECT_EQ(model_edge_count(), 2u);
    {
        const auto model = subject_->read();
        const auto out = boost::out_edges(a, *model);
        ASSERT_EQ(std::distance(out.first, out.second), 1);
        // The edge left over is the one with empty pipes. They are still empty in the model, so
        // binding it to "output" and "input" during the rebuild changed the item and not the
        // model.
        EXPECT_EQ((*model)[*out.first].target_pipe, "");
    }
    // A removed node takes its edges out of the model.
    sync_.remove_node(subject_, node_b);
    graph_->removeNode(node_b);
    EXPECT_EQ(model_edge_count(), 0u);
    EXPECT_EQ(boost::num_vertices(*subject_->read()), 3u);
    EXPECT_FALSE(sync_.find_vertex(node_b));
}

// An edge that is drawn starts in the QML graph and gets into the model through add_edge, the
// opposite direction to a rebuild.
TEST_F(Synchroniser_test, drawn_edges_take_the_pipes_of_their_ends)
{
    ASSERT_TRUE(graph_);
    const Description source = typed_description("Source", {}, {{"o1", {"A"}}, {"o2", {"A"}}});
    const Description sink = typed_description("Sink", {{"a", {"A"}}, {"b", {"A"}}}, {});
    const auto s = add_vertex("S", in_out, "Source", &source);
    const auto t = add_vertex("T", in_out, "Sink", &sink);
    const auto in = add_vertex("in", "Input");
    sync_.rebuild_items(subject_, graph_.get());

    struct Case
    {
        const char* name;
        graph::Vertex from;
        const char* source_port; // null: the node body
        const char* target_port;
        const char* source_pipe;
        const char* target_pipe;
    };
    // An end that is bound to no port takes the last pipe of its component: "o2" of o1 and o2, "b"
    // of a and b. A pipe node has no pipes to choose from, so its side stays empty.
    const Case cases[] = {
        {"body to body: the last pipes", s, nullptr, nullptr, "o2", "b"},
        {"port to port", s, "o1", "a", "o1", "a"},
        {"a pipe node end has no pipe", in, nullptr, "a", "", "a"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Makes the item only. The ports are bound before add_edge is called, because the pipes
        // are taken from the edge as it is at that moment.
        qan::Edge* edge = graph_->insert_custom_edge(node_of(c.from), node_of(t));
        ASSERT_TRUE(edge);
        if (c.source_port)
            graph_->bindEdgeSourcePort(edge, c.source_port);
        if (c.target_port)
            graph_->bindEdgeDestinationPort(edge, c.target_port);
        const std::size_t before = model_edge_count();
        sync_.add_edge(subject_, edge);
        ASSERT_EQ(model_edge_count(), before + 1);
        const auto model = subject_->read();
        graph::Edge_properties last;
        // Leaves the newest edge in last. The first two cases start at s and the third at a later
        // vertex, so it comes at the end whether edges are listed by source or by insertion.
        for (const auto& e : boost::make_iterator_range(boost::edges(*model)))
            last = (*model)[e];
        EXPECT_EQ(last.source_pipe, c.source_pipe);
        EXPECT_EQ(last.target_pipe, c.target_pipe);
    }
    // Unknown nodes change nothing.
    qan::Node* stranger = graph_->insert_input_node();
    qan::Edge* edge = graph_->insert_custom_edge(stranger, node_of(t));
    sync_.add_edge(subject_, edge);
    sync_.remove_node(subject_, stranger);
    sync_.apply_node_change(subject_, stranger);
    // Three edges, one from each case above, and the three vertices from the start.
    EXPECT_EQ(model_edge_count(), 3u);
    EXPECT_EQ(boost::num_vertices(*subject_->read()), 3u);
}

TEST_F(Synchroniser_test, statistics_labels_show_both_rates_in_the_locale)
{
    // A default constructed QLocale is the current default. It is remembered because setDefault
    // acts on the whole process.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case
    {
        std::optional<float> packets;
        std::optional<std::int64_t> bytes;
        const char* label;
    };
    // Bytes are divided by a million: 2,500,000 gives 2.500 MB/s. If one figure is missing it is
    // shown as 0, and only if both are missing is the label empty. The 1234 shows the group
    // separator of the locale.
    const Case cases[] = {
        {12.5f, 2'500'000, "12.500 p/s\n2.500 MB/s"},
        {std::nullopt, 2'500'000, "0.000 p/s\n2.500 MB/s"},
        {1234.0f, std::nullopt, "1,234.000 p/s\n0.000 MB/s"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qml::Boost_graph_qan_graph::statistics_label(c.packets, c.bytes).toStdString(), c.label);

    // Shown on the edge that the rebuild made for the model edge.
    ASSERT_TRUE(graph_);
    const auto a = add_vertex("A", in_out);
    const auto b = add_vertex("B", in_out);
    add_model_edge(a, b, "", "");
    sync_.rebuild_items(subject_, graph_.get());
    graph::Edge model_edge;
    graph::Edge_properties properties;
    {
        const auto model = subject_->read();
        model_edge = *boost::edges(*model).first;
        // Copied out under the read access and changed afterwards. The model itself never gets
        // these figures, so the label can only come from the properties passed in.
        properties = (*model)[model_edge];
    }
    properties.packets_per_second = 12.5f;
    properties.bytes_per_second = 2'500'000;
    sync_.show_edge_statistics(model_edge, properties);
    EXPECT_EQ(graph_->getEdgeAt(0)->getLabel(), "12.500 p/s\n2.500 MB/s");
    QLocale::setDefault(previous);
}

// The model accepts any text as kind, so the rebuild has to cope with it. Two of the three
// vertices are passed over, and the valid one after them still gets its node.
TEST_F(Synchroniser_test, a_kind_text_that_names_no_kind_is_logged_and_makes_no_node)
{
    ASSERT_TRUE(graph_);
    add_vertex("Odd", "Sideways");
    add_vertex("Blank", "");
    add_vertex("Fine", "Input");
    Captured_log log;
    sync_.rebuild_items(subject_, graph_.get());
    EXPECT_EQ(graph_->getNodeCount(), 1);
    EXPECT_TRUE(log.mentions("Sideways"));
}

TEST_F(Synchroniser_test, properties_are_attached_with_user_data_last)
{
    ASSERT_TRUE(graph_);
    // user_data is defined first so that it has to move. The other two are not in alphabetical
    // order, which would expose a sort by key.
    const auto d = description("t::P", {{"user_data", "User data", Definition::STRING, "u"},
                                        {"rate", "Rate", Definition::STRING, "r"},
                                        {"name", "Name", Definition::STRING, "n"}});
    // Makes a new property from the definition at the given position: 0 is user_data, 1 is rate
    // and 2 is name.
    const auto make = [&](int index)
    {
        return std::shared_ptr<keldo::cmp::Property>(
            keldo::cmp::pb::property_from_definition(d.supportedproperties(index)));
    };
    const auto v = add_vertex("A", in_out);
    auto entries = std::make_shared<keldo::gui::cmp::Property_entries>(
        keldo::gui::cmp::Property_entries{{"user_data", make(0)}, {"rate", make(1)}, {"name", make(2)}});
    {
        auto access = graph::write_graph(*subject_, graph::Graph_change_type::changed);
        (*access)[v].properties = entries;
    }
    sync_.rebuild_items(subject_, graph_.get());
    auto* node = qobject_cast<qml::Component_node*>(node_of(v));
    ASSERT_TRUE(node && node->component_properties());
    EXPECT_EQ(node->component_properties()->rowCount(), 3);
    // This is the same list the vertex shares, so the reordering is done in the list itself and
    // not just in the table shown. rate and name keep their order to each other.
    EXPECT_EQ((*entries)[0].first, "rate");
    EXPECT_EQ((*entries)[1].first, "name");
    EXPECT_EQ((*entries)[2].first, "user_data");
    // With the node as its parent, the table model is deleted together with the node.
    EXPECT_EQ(node->component_properties()->parent(), node);

    // A model change gives the node a new model; no list gives none.
    QAbstractTableModel* first = node->component_properties();
    // Refreshes this one node without a rebuild; the node pointer taken above stays in use.
    sync_.refresh_node_properties(subject_, v);
    EXPECT_NE(node->component_properties(), first);
    {
        auto access = graph::write_graph(*subject_, graph::Graph_change_type::changed);
        (*access)[v].properties.reset();
    }
    sync_.refresh_node_properties(subject_, v);
    EXPECT_EQ(node->component_properties(), nullptr);
}

// Adds a helper that sets up the smallest graph on which an edge can be judged: two components
// joined port to port.
class Connection_rules_test : public Graph_items_test
{
  protected:
    // A source component with one output and a sink component with one
    // input, both described; the edge between their ports.
    qan::Edge* port_edge(const std::vector<std::string>& output_types,
                         const std::vector<std::string>& input_types)
    {
        // Each type list is needed twice. The descriptions in the model are what the connection
        // rule reads; those handed to add_vertex give the vertices their pipes and so the ports to
        // bind to. Repeated calls update the entries for the same two names.
        descriptions_->add_or_update_description(typed_description("Src", {}, {{"o", output_types}}));
        descriptions_->add_or_update_description(typed_description("Dst", {{"i", input_types}}, {}));
        const Description src = typed_description("Src", {}, {{"o", output_types}});
        const Description dst = typed_description("Dst", {{"i", input_types}}, {});
        // A new subject for each call, so that the vertices of an earlier case are not rebuilt as
        // well.
        subject_ = graph::make_graph_subject();
        const auto s = add_vertex("S", in_out, "Src", &src);
        const auto d = add_vertex("D", in_out, "Dst", &dst);
        sync_.rebuild_items(subject_, graph_.get());
        // The edge exists as an item only and is not in the model, which is the state in which
        // can_add_edge is asked about it.
        qan::Edge* edge = graph_->insert_custom_edge(node_of(s), node_of(d));
        graph_->bindEdgeSourcePort(edge, "o");
        graph_->bindEdgeDestinationPort(edge, "i");
        return edge;
    }
};

TEST_F(Connection_rules_test, an_output_must_send_a_type_that_the_input_takes)
{
    ASSERT_TRUE(graph_);
    using Types = std::vector<std::string>;
    struct Case
    {
        const char* name;
        Types output;
        Types input;
        bool admitted;
    };
    // One common type is enough: A fits A or B, while B does not fit A. The input type "any" takes
    // whatever is sent, and the output type "empty" goes into a typed input. An end without types
    // matches nothing, whichever side it is on.
    const Case cases[] = {
        {"A to A or B", {"A"}, {"A", "B"}, true},    {"B to A", {"B"}, {"A"}, false},
        {"anything to any", {"B"}, {"any"}, true},   {"empty to a typed input", {"empty"}, {"A"}, true},
        {"A to an untyped input", {"A"}, {}, false}, {"an untyped output to A", {}, {"A"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sync_.can_add_edge(port_edge(c.output, c.input), subject_), c.admitted);
    }
    // Connected to a System V1, everything goes; a System V2 checks again.
    qan::Edge* refused = port_edge({"B"}, {"A"});
    // The edge stays the same through these calls. The answer depends on the system kind at the
    // time of asking, so nothing needs rebuilding when the kind changes.
    sync_.set_system_kind(1);
    EXPECT_TRUE(sync_.can_add_edge(refused, subject_));
    sync_.set_system_kind(2);
    EXPECT_FALSE(sync_.can_add_edge(refused, subject_));
}

TEST_F(Connection_rules_test, pipe_nodes_missing_descriptions_and_unknown_nodes)
{
    ASSERT_TRUE(graph_);
    const Description dst = typed_description("Dst", {{"i", {"A"}}}, {});
    descriptions_->add_or_update_description(dst);
    // Not added to the description model, unlike Dst. The vertex still gets its port from this
    // object, but the rule cannot look up its types.
    const Description ghost = typed_description("Ghost", {}, {{"o", {"B"}}});
    const auto pipe = add_vertex("in", "Input");
    const auto g = add_vertex("G", in_out, "Ghost", &ghost);
    const auto d = add_vertex("D", in_out, "Dst", &dst);
    sync_.rebuild_items(subject_, graph_.get());

    qan::Edge* from_pipe = graph_->insert_custom_edge(node_of(pipe), node_of(d));
    graph_->bindEdgeDestinationPort(from_pipe, "i");
    // A pipe node has no types to compare, so the edge is admitted.
    EXPECT_TRUE(sync_.can_add_edge(from_pipe, subject_));

    qan::Edge* undescribed = graph_->insert_custom_edge(node_of(g), node_of(d));
    graph_->bindEdgeSourcePort(undescribed, "o");
    graph_->bindEdgeDestinationPort(undescribed, "i");
    // The output sends B and the input takes A, which would be refused if both were described. A
    // component without description is given the benefit of the doubt.
    EXPECT_TRUE(sync_.can_add_edge(undescribed, subject_));

    qan::Node* stranger = graph_->insert_input_node();
    // A node without a vertex is refused, other than a known node whose description is missing. A
    // null edge is answered with false as well.
    EXPECT_FALSE(sync_.can_add_edge(graph_->insert_custom_edge(stranger, node_of(d)), subject_));
    EXPECT_FALSE(sync_.can_add_edge(nullptr, subject_));
}

// A component whose description supports the "Branch" property counts as a holder. When a new edge
// links one to a writer further down, the writer is to take its file name stem from the holder's
// name.
TEST_F(Connection_rules_test, a_branch_holder_upstream_names_the_writer_downstream)
{
    ASSERT_TRUE(graph_);
    descriptions_->add_or_update_description(typed_description("Cam", {}, {{"o", {"A"}}}, {"Branch"}));
    descriptions_->add_or_update_description(typed_description("Mid", {{"i", {"A"}}}, {{"o", {"A"}}}));
    descriptions_->add_or_update_description(typed_description(sha_writer, {{"i", {"A"}}}, {}));
    struct Case
    {
        const char* name;
        std::string holder_key;
        std::string holder_name;
        std::optional<int> system_kind;
        bool updated;
    };
    // Each of the last three cases changes one thing against the first: the upstream component
    // lacks the property, it has no name to pass on, or the system is a V1.
    const Case cases[] = {
        {"a holder upstream of the writer", "Cam", "F", std::nullopt, true},
        {"no holder", "Mid", "F", std::nullopt, false},
        {"a holder without a name", "Cam", "", std::nullopt, false},
        {"a System V1", "Cam", "F", 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        subject_ = graph::make_graph_subject();
        // The synchroniser is shared by all cases and remembers the kind, so it is set each time,
        // to 2 where the case names none.
        if (c.system_kind)
            sync_.set_system_kind(*c.system_kind);
        else
            sync_.set_system_kind(2);
        // holder -> mid, drawn; mid -> writer already in the model.
        const auto holder = add_vertex(c.holder_name, in_out, c.holder_key);
        const auto mid = add_vertex("M", in_out, "Mid");
        const auto writer = add_vertex("W", in_out, sha_writer);
        // The writer is reached through this existing edge and not through the drawn one. The
        // search must therefore go beyond the two ends of the new edge.
        add_model_edge(mid, writer, "o", "i");
        sync_.rebuild_items(subject_, graph_.get());
        // Local to the case and captured by reference, which is why the slot is disconnected
        // before the case ends.
        std::vector<qml::Vertex_property_updates> emitted;
        const auto connection =
            QObject::connect(&sync_, &qml::Boost_graph_qan_graph::update_vertices_properties,
                             [&](const qml::Vertex_property_updates& u) { emitted.push_back(u); });
        sync_.add_edge(subject_, graph_->insert_custom_edge(node_of(holder), node_of(mid)));
        QObject::disconnect(connection);
        if (!c.updated)
        {
            EXPECT_TRUE(emitted.empty());
            continue;
        }
        ASSERT_EQ(emitted.size(), 1u);
        // One signal with one entry: the component in the middle lies downstream too but gets no
        // update.
        ASSERT_EQ(emitted[0].size(), 1u);
        const auto& [target, key, value] = emitted[0][0];
        EXPECT_EQ(target, writer);
        EXPECT_EQ(key, "filename_stem");
        // The stem is the name of the holder's vertex, "F", and not its key "Cam".
        EXPECT_EQ(std::get<std::string>(value), c.holder_name);
    }
}

} // namespace
} // namespace keldo::test::gbu
