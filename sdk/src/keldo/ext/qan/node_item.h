// The visual item of a node, the base of every node delegate: position and
// size (the item's own), selection, the connector rules, its ports by dock.
// A press selects the node and a drag moves it (when draggable).
#pragma once

#include "keldo/ext/qan/item_drag.h"
#include "keldo/ext/qan/item_reuse.h"
#include "keldo/ext/qan/style.h"

#include <QPointF>
#include <QPointer>
#include <QQuickItem>

#include <vector>

namespace qan
{

class Graph;
class Node;
class NodeStyle;
class PortItem;

class NodeItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(qan::Node* node READ getNode NOTIFY nodeChanged)
    Q_PROPERTY(qan::Graph* graph READ getGraph CONSTANT)
    Q_PROPERTY(qan::NodeStyle* style READ getStyle NOTIFY styleChanged)
    Q_PROPERTY(bool selected READ getSelected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool selectable READ getSelectable WRITE setSelectable NOTIFY selectableChanged)
    Q_PROPERTY(Connectable connectable READ getConnectable WRITE setConnectable NOTIFY connectableChanged)
    Q_PROPERTY(bool acceptDrops READ getAcceptDrops WRITE setAcceptDrops NOTIFY acceptDropsChanged)
    Q_PROPERTY(bool draggable READ getDraggable WRITE setDraggable NOTIFY draggableChanged)
    Q_PROPERTY(bool resizable READ getResizable WRITE setResizable NOTIFY resizableChanged)
    Q_PROPERTY(QSizeF minimumSize READ getMinimumSize WRITE setMinimumSize NOTIFY minimumSizeChanged)

  public:
    enum class Connectable
    {
        Connectable = 0,
        InConnectable = 1,
        OutConnectable = 2,
        UnConnectable = 3,
    };
    Q_ENUM(Connectable)

    enum class Dock
    {
        Left = 0,
        Top = 1,
        Right = 2,
        Bottom = 3,
    };
    Q_ENUM(Dock)

    explicit NodeItem(QQuickItem* parent = nullptr);
    ~NodeItem() override;

    Node* getNode() const { return node_; }
    Graph* getGraph() const { return graph_; }
    NodeStyle* getStyle() const { return style_; }
    void setStyle(NodeStyle* style);

    bool getSelected() const { return selected_; }
    void setSelected(bool selected);
    bool getSelectable() const { return selectable_; }
    void setSelectable(bool selectable);
    Connectable getConnectable() const { return connectable_; }
    void setConnectable(Connectable connectable);
    bool getAcceptDrops() const { return accept_drops_; }
    void setAcceptDrops(bool accept);
    bool getDraggable() const { return draggable_; }
    void setDraggable(bool draggable);
    bool getResizable() const { return resizable_; }
    void setResizable(bool resizable);
    QSizeF getMinimumSize() const { return minimum_size_; }
    void setMinimumSize(const QSizeF& size);

    // Whether an edge may start at the node body or end at it.
    bool acceptsOutgoing() const
    {
        return connectable_ == Connectable::Connectable || connectable_ == Connectable::OutConnectable;
    }
    bool acceptsIncoming() const
    {
        return accept_drops_ &&
               (connectable_ == Connectable::Connectable || connectable_ == Connectable::InConnectable);
    }

    // The ports in insertion order, and the one with an identifier (null
    // when none has it).
    const std::vector<PortItem*>& getPorts() const { return ports_; }
    Q_INVOKABLE qan::PortItem* findPort(const QString& id) const;
    Q_INVOKABLE int getPortCount() const { return static_cast<int>(ports_.size()); }
    Q_INVOKABLE qan::PortItem* getPortAt(int index) const;

    // Places the ports along their docks (after a size change or insertion).
    void layoutPorts();

  signals:
    // The item shows another node (a reused delegate item).
    void nodeChanged();
    void styleChanged();
    void selectedChanged();
    void selectableChanged();
    void connectableChanged();
    void acceptDropsChanged();
    void draggableChanged();
    void resizableChanged();
    void minimumSizeChanged();
    void portsChanged();

  protected:
    void geometryChanged(const QRectF& new_geometry, const QRectF& old_geometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

  private:
    friend class Graph;

    void update_edges();

    Node* node_ = nullptr;
    Graph* graph_ = nullptr;
    QPointer<NodeStyle> style_;
    bool selected_ = false;
    bool selectable_ = true;
    Connectable connectable_ = Connectable::Connectable;
    bool accept_drops_ = true;
    bool draggable_ = true;
    bool resizable_ = true;
    QSizeF minimum_size_{10.0, 10.0};
    std::vector<PortItem*> ports_;
    Item_drag drag_;
    Item_reuse reuse_;
    // The delegate's own values of the connector and drag settings.
    bool initial_selectable_ = true;
    Connectable initial_connectable_ = Connectable::Connectable;
    bool initial_accept_drops_ = true;
    bool initial_draggable_ = true;
    bool initial_resizable_ = true;
    QSizeF initial_minimum_size_{10.0, 10.0};
};

} // namespace qan
