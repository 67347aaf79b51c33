// The graph builder's node, edge and group types. Component nodes take their
// label, icon, ports, layers and properties model from a graph vertex.
#pragma once

#include "keldo/ext/qan/edge.h"
#include "keldo/ext/qan/group.h"
#include "keldo/ext/qan/node.h"
#include "keldo/gui/cmp/property_entry.h"
#include "keldo/gui/gbu/graph/graph.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace keldo::gui::gbu::qml
{

class Custom_node : public qan::Node
{
    Q_OBJECT

  public:
    explicit Custom_node(QObject* parent = nullptr);

    // Connects the item's geometry and the label to has_changed.
    void create_connections();

  signals:
    void has_changed();
};

class Input_node : public Custom_node
{
    Q_OBJECT

  public:
    using Custom_node::Custom_node;
};

class Output_node : public Custom_node
{
    Q_OBJECT

  public:
    using Custom_node::Custom_node;
};

class Component_node : public qan::Node
{
    Q_OBJECT
    Q_PROPERTY(QUrl image_url READ image_url WRITE set_image_url NOTIFY image_url_changed)
    Q_PROPERTY(QString componentType READ component_type NOTIFY componentTypeChanged)
    Q_PROPERTY(QStringList groups READ groups WRITE set_groups NOTIFY groupsChanged)
    Q_PROPERTY(QAbstractTableModel* componentProperties READ component_properties WRITE
                   set_component_properties NOTIFY propertiesChanged)

  public:
    explicit Component_node(QObject* parent = nullptr);

    QUrl image_url() const { return image_url_; }
    void set_image_url(const QUrl& url);
    QString component_type() const { return component_type_; }
    std::optional<graph::Vertex> vertex() const { return vertex_; }
    QStringList groups() const { return groups_; }
    void set_groups(const QStringList& groups);
    QAbstractTableModel* component_properties() const { return properties_; }
    void set_component_properties(QAbstractTableModel* model);

    // Takes label, type, icon, ports, layers and properties from the vertex
    // (the graph item makes the ports).
    void configure(graph::Vertex vertex, const graph::Vertex_properties& properties);
    // The same in two steps: what the node itself holds (before it is
    // inserted, so that its delegate first sees it complete), then the ports
    // (on the node's item, also before its delegate completes).
    void configure_element(graph::Vertex vertex, const graph::Vertex_properties& properties);
    void insert_ports(const graph::Vertex_properties& properties);
    // A new properties model over the list, "user_data" moved last; null
    // for no list.
    void attach_properties(const std::shared_ptr<keldo::gui::cmp::Property_entries>& entries);
    // Connects the item's geometry, the label and the groups to has_changed.
    void create_connections();

  signals:
    void image_url_changed();
    void has_changed();
    void propertiesChanged();
    void componentTypeChanged();
    void groupsChanged();

  private:
    QUrl image_url_;
    QString component_type_;
    std::optional<graph::Vertex> vertex_;
    QStringList groups_;
    QPointer<QAbstractTableModel> properties_;
    bool connected_ = false;
};

class Custom_edge : public qan::Edge
{
    Q_OBJECT

  public:
    using qan::Edge::Edge;
};

class Custom_group : public qan::Group
{
    Q_OBJECT

  public:
    using qan::Group::Group;

    // Connects the item's geometry and the label to has_changed.
    void create_connections();

  signals:
    void has_changed();
};

} // namespace keldo::gui::gbu::qml
