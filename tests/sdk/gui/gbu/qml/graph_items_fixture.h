// A graph builder graph item in its own QML engine, a graph model, a
// description model and the synchroniser between them, with helpers that
// make component descriptions and vertices.
#pragma once

#include "keldo/ext/qan/graph.h"
#include "keldo/gui/gbu/graph/graph.h"
#include "keldo/gui/gbu/qml/boost_graph_qan_graph.h"
#include "keldo/gui/gbu/qml/custom_graph.h"
#include "keldo/gui/gbu/qml/custom_nodes.h"
#include "keldo/gui/gbu/qml/graph_items_registration.h"
#include "keldo/gui/mdl/component_description_model.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test::gbu
{

namespace graph = keldo::gui::gbu::graph;
namespace qml = keldo::gui::gbu::qml;
using Description = graph::Component_description;
// Pipe id -> message types.
using Typed_pipes = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Whether the component receives or sends follows from its having inputs or outputs at all. A pipe
// given an empty type list still exists but names no type, a case that the connection rules treat
// on its own.
inline Description typed_description(const std::string& name, const Typed_pipes& inputs,
                                     const Typed_pipes& outputs,
                                     const std::vector<std::string>& property_keys = {})
{
    Description d;
    d.set_name(name);
    d.set_displayname(name);
    d.set_isreceiving(!inputs.empty());
    d.set_issending(!outputs.empty());
    for (const auto& [id, types] : inputs)
    {
        auto* pipe = d.add_inputpipes();
        pipe->set_id(id);
        pipe->set_name(id + " pipe");
        // Only inputs get a description; the rebuild test looks for this text on the port.
        pipe->set_description("Takes " + id + ".");
        auto* set = pipe->mutable_typeset();
        for (const auto& type : types)
            set->add_types()->set_id(type);
    }
    for (const auto& [id, types] : outputs)
    {
        auto* pipe = d.add_outputpipes();
        pipe->set_id(id);
        pipe->set_name(id + " pipe");
        auto* set = pipe->mutable_typeset();
        for (const auto& type : types)
            set->add_types()->set_id(type);
    }
    for (const auto& key : property_keys)
        d.add_supportedproperties()->set_id(key);
    return d;
}

// Wires model, QML graph and synchroniser together. The graph stays null if the QML does not load,
// and a constructor cannot assert, so tests begin by checking graph_. The helpers write to the
// model alone: items appear after rebuild_items.
class Graph_items_test : public ::testing::Test
{
  protected:
    Graph_items_test()
    {
        // The import in the QML below resolves only once the types are registered with this
        // engine.
        qml::register_graph_items(&engine_);
        QQmlComponent component(&engine_);
        component.setData("import CustomQanava 1.0\nCustomGraph { connectorEnabled: true }",
                          QUrl("qrc:/test.qml"));
        graph_.reset(qobject_cast<qml::Custom_graph*>(component.create()));
        descriptions_ = std::make_shared<keldo::gui::mdl::Component_description_model>();
        sync_.set_description_model(descriptions_);
        // As the window wires it: a node's change is written into the model.
        QObject::connect(&sync_, &qml::Boost_graph_qan_graph::node_has_changed, &sync_,
                         [this](qan::Node* node) { sync_.apply_node_change(subject_, node); });
    }

    // A vertex of the model; kind is a storage text.
    graph::Vertex add_vertex(const std::string& name, const std::string& kind, const std::string& key = {},
                             const Description* description = nullptr, const std::string& group = {})
    {
        // The kind is stored as it comes and not checked, which lets a test enter a text that
        // names no kind. The pipes are filled in only if a description is passed; without one the
        // vertex has none.
        auto access = graph::write_graph(*subject_, graph::Graph_change_type::added);
        graph::Vertex_properties properties;
        properties.name = name;
        properties.kind = kind;
        properties.component_key = key;
        properties.group = group;
        if (description)
            graph::set_vertex_pipes(properties, *description);
        return boost::add_vertex(properties, *access);
    }

    // Empty pipe names are stored as empty. Which port such an edge binds to is decided when the
    // items are built.
    void add_model_edge(graph::Vertex from, graph::Vertex to, const std::string& source_pipe,
                        const std::string& target_pipe)
    {
        auto access = graph::write_graph(*subject_, graph::Graph_change_type::added);
        graph::Edge_properties properties;
        properties.source_pipe = source_pipe;
        properties.target_pipe = target_pipe;
        boost::add_edge(from, to, properties, *access);
    }

    qan::Node* node_of(graph::Vertex vertex) const { return sync_.node_of(vertex); }

    // Returns a copy, so the result stays valid after the read access has ended.
    graph::Vertex_properties vertex(graph::Vertex v) const { return (*subject_->read())[v]; }

    std::size_t model_edge_count() const { return boost::num_edges(*subject_->read()); }

    // The order of the members counts. They are destroyed from the last to the first: the
    // synchroniser goes before the graph it works on, and the graph item before the engine that
    // created it.
    QQmlEngine engine_;
    std::unique_ptr<qml::Custom_graph> graph_;
    // Tests may replace the subject. The slot set up in the constructor reads this member on each
    // call and so follows the change.
    std::shared_ptr<graph::Graph_subject> subject_ = graph::make_graph_subject();
    std::shared_ptr<keldo::gui::mdl::Component_description_model> descriptions_;
    qml::Boost_graph_qan_graph sync_;
};

} // namespace keldo::test::gbu
