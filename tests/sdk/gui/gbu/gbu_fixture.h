// What the graph builder's tests share: component descriptions with the
// property kinds the editors know, a lookup over them, and graphs built
// from vertices as the graph editor places them.
#pragma once

#include "keldo/gui/gbu/graph/graph.h"
#include "keldo/gui/gbu/mgr/graph_manager.h"
#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test::gbu
{

namespace v1 = keldo::pb::controlmessages::v1;
namespace graph = keldo::gui::gbu::graph;
namespace mgr = keldo::gui::gbu::mgr;
using Definition = v1::PipelineComponentPropertyDefinition;
using Description = v1::PipelineComponentPlugin;

// Describes one property for description(), with defaults for everything after the default value
// so that a test names only what it needs.
struct Property_spec
{
    std::string id;
    std::string name;
    Definition::PipelineComponentPropertyValueType type;
    std::string default_value;
    bool collection = false;
    std::vector<std::string> valid_values = {};
    // Adds an attribute with the key "secret"; the value type stays whatever type says.
    bool secret = false;
};

// Builds a complete component description from a type name. With with_pipes false no pipe is
// listed, but the receiving and sending flags stay set, so code that falls back on them still
// finds both directions.
inline Description description(const std::string& type, const std::vector<Property_spec>& properties = {},
                               bool with_pipes = true)
{
    Description d;
    d.set_name(type);
    // Takes what follows the last colon: "t::Listed" gives "Listed". Without a colon rfind returns
    // npos, and npos + 1 wraps to 0, which keeps the whole name.
    d.set_displayname(type.substr(type.rfind(':') + 1));
    d.set_description("The " + type + " component.");
    d.set_isreceiving(true);
    d.set_issending(true);
    if (with_pipes)
    {
        auto* in = d.add_inputpipes();
        in->set_id("in");
        in->set_name("In");
        in->set_description("What comes in.");
        // Has no description, unlike the input pipe, so tests also meet an empty one.
        auto* out = d.add_outputpipes();
        out->set_id("out");
        out->set_name("Out");
    }
    for (const auto& spec : properties)
    {
        auto* p = d.add_supportedproperties();
        p->set_id(spec.id);
        p->set_name(spec.name);
        p->set_description("The " + spec.name + ".");
        p->set_valuetype(spec.type);
        p->set_required(false);
        p->set_iscollectionproperty(spec.collection);
        // An empty default leaves the field unset.
        if (!spec.default_value.empty())
            p->set_defaultvalue(spec.default_value);
        for (const auto& value : spec.valid_values)
        {
            // Three parallel lists: the value "a" gets the name "Name a" and the description
            // "About a" at the same position.
            p->add_validvalues(value);
            p->add_validvaluenames("Name " + value);
            p->add_validvaluedescriptions("About " + value);
        }
        if (spec.secret)
            p->add_attributes()->set_key("secret");
    }
    return d;
}

// Descriptions by component key.
class Descriptions
{
  public:
    // Stores a copy, so later changes to d have no effect here. Adding the same name again
    // replaces the entry.
    void add(const Description& d)
    {
        entries_[d.name()] =
            std::make_shared<keldo::pb::Component_description_safe>(std::make_shared<Description>(d));
    }
    // Files the description under a key that may differ from its own name.
    void add(const std::string& key, const Description& d)
    {
        entries_[key] =
            std::make_shared<keldo::pb::Component_description_safe>(std::make_shared<Description>(d));
    }
    // The returned function keeps a pointer to this object, which must outlive it and must not be
    // moved. Descriptions added later are found as well; an unknown key gives an empty handle.
    mgr::Description_lookup lookup() const
    {
        return [this](const std::string& key)
        {
            const auto it = entries_.find(key);
            return it == entries_.end() ? mgr::Description_handle() : it->second;
        };
    }
    mgr::Description_handle find(const std::string& key) const { return lookup()(key); }

  private:
    std::map<std::string, mgr::Description_handle> entries_;
};

inline graph::Vertex add_vertex(graph::Graph& g, const std::string& name, graph::Vertex_kind kind,
                                const std::string& key = std::string(), double x = 0, double y = 0)
{
    graph::Vertex_properties record;
    record.name = name;
    // The record holds the kind as its storage text, not as the enum value.
    record.kind = graph::vertex_kind_storage_text(kind);
    record.component_key = key;
    record.x = x;
    record.y = y;
    return boost::add_vertex(std::move(record), g);
}

// The default pipe names match the ids that description() gives its pipes. Only the edge is
// returned; Boost's flag for whether it was inserted is dropped.
inline graph::Edge add_edge(graph::Graph& g, graph::Vertex from, graph::Vertex to,
                            const std::string& source_pipe = "out", const std::string& target_pipe = "in")
{
    graph::Edge_properties record;
    record.source_pipe = source_pipe;
    record.target_pipe = target_pipe;
    return boost::add_edge(from, to, std::move(record), g).first;
}

} // namespace keldo::test::gbu
