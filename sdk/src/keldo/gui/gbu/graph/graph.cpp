#include "keldo/gui/gbu/graph/graph.h"

namespace keldo::gui::gbu::graph
{

const Enum_info& vertex_kind_info()
{
    static const Enum_info info = []
    {
        Enum_info table;
        table.add(Vertex_kind::Input, "Input", "In", "");
        table.add(Vertex_kind::In_out, "In_out", "In Out", "");
        table.add(Vertex_kind::Output, "Output", "Out", "");
        table.add(Vertex_kind::Container, "Container", "Container", "");
        table.add(Vertex_kind::Unknown, "Unknown", "Unknown", "");
        return table;
    }();
    return info;
}

Vertex_kind vertex_kind_from_storage_text(const std::string& text)
{
    return vertex_kind_info().enum_from_storage_string<Vertex_kind>(text);
}

const std::string& vertex_kind_storage_text(Vertex_kind kind)
{
    return vertex_kind_info().storage_text(kind);
}

Vertex_kind vertex_kind_from_display_text(const std::string& text)
{
    if (text == "In")
        return Vertex_kind::Input;
    if (text == "Out")
        return Vertex_kind::Output;
    if (text == "In Out")
        return Vertex_kind::In_out;
    if (text == "Container")
        return Vertex_kind::Container;
    return Vertex_kind::Unknown;
}

std::shared_ptr<Graph_subject> make_graph_subject()
{
    return std::make_shared<Graph_subject>();
}

std::shared_ptr<Graph_subject> make_graph_subject(std::shared_ptr<Graph> graph)
{
    return std::make_shared<Graph_subject>(std::move(graph));
}

Graph_subject::writer_type write_graph(Graph_subject& subject, Graph_change_type type)
{
    return subject.write(std::make_shared<Graph_change_event>(type));
}

void set_vertex_pipes(Vertex_properties& vertex, const Component_description& description)
{
    vertex.inputs.clear();
    vertex.outputs.clear();
    for (const auto& pipe : description.inputpipes())
        vertex.inputs[pipe.id()] = {pipe.name(), pipe.description()};
    if (description.inputpipes_size() == 0 && description.isreceiving())
        vertex.inputs["input"] = {"Input", ""};
    for (const auto& pipe : description.outputpipes())
        vertex.outputs[pipe.id()] = {pipe.name(), pipe.description()};
    if (description.outputpipes_size() == 0 && description.issending())
        vertex.outputs["output"] = {"Output", ""};
}

std::string connection_label(std::int32_t from_id, std::int32_t to_id)
{
    return std::to_string(from_id) + "->" + std::to_string(to_id);
}

} // namespace keldo::gui::gbu::graph
