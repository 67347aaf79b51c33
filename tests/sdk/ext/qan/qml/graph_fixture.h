// What the QML tests of the node-graph module need from C++: component nodes
// configured from a vertex (ports named by their pipes) and the log lines
// written since the fixture was made.
#pragma once

#include "keldo/gui/gbu/qml/custom_graph.h"
#include "keldo/gui/gbu/qml/custom_nodes.h"
#include "support/captured_log.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace keldo::test::qan_qml
{

class Graph_fixture : public QObject
{
    Q_OBJECT

  public:
    explicit Graph_fixture(QObject* parent = nullptr)
        : QObject(parent), log_(std::make_unique<keldo::test::Captured_log>())
    {
    }

    // A component node at (x, y) with input pipes on the left and output
    // pipes on the right, as the synchroniser makes it from a vertex.
    Q_INVOKABLE QObject* component(QObject* graph_object, const QString& name, const QStringList& inputs,
                                   const QStringList& outputs, double x, double y)
    {
        auto* graph = qobject_cast<keldo::gui::gbu::qml::Custom_graph*>(graph_object);
        if (!graph)
            return nullptr;
        auto* node = static_cast<keldo::gui::gbu::qml::Component_node*>(graph->insert_component_node());
        if (!node)
            return nullptr;
        keldo::gui::gbu::graph::Vertex_properties vertex;
        vertex.name = name.toStdString();
        vertex.component_key = "test::" + name.toStdString();
        for (const QString& pipe : inputs)
            vertex.inputs[pipe.toStdString()] = {pipe.toStdString(), "Input " + pipe.toStdString()};
        for (const QString& pipe : outputs)
            vertex.outputs[pipe.toStdString()] = {pipe.toStdString(), "Output " + pipe.toStdString()};
        node->configure(nullptr, vertex);
        node->getItem()->setPosition({x, y});
        return node;
    }

    Q_INVOKABLE bool logged(const QString& message) const { return log_->contains(message.toStdString()); }

  private:
    std::unique_ptr<keldo::test::Captured_log> log_;
};

} // namespace keldo::test::qan_qml
