// A group of nodes and its item: member node items live in the item's
// content item, so they move with the group.
#pragma once

#include "keldo/ext/qan/item_drag.h"
#include "keldo/ext/qan/style.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <vector>

namespace qan
{

class Graph;
class GroupItem;
class GroupStyle;
class Node;

// The data side of a group. It has no method that changes its members, item or graph; those
// private fields are open to the friend Graph.
class Group : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ getLabel WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(qan::GroupItem* item READ getItem CONSTANT)
    Q_PROPERTY(qan::Graph* graph READ getGraph CONSTANT)

  public:
    explicit Group(QObject* parent = nullptr);
    ~Group() override;

    QString getLabel() const { return label_; }
    void setLabel(const QString& label);
    GroupItem* getItem() const { return item_; }
    Graph* getGraph() const { return graph_; }
    // Member nodes in the order they joined.
    const std::vector<Node*>& getNodes() const { return nodes_; }
    // Linear search that compares addresses only, so the argument is never dereferenced.
    bool hasNode(const Node* node) const;

  signals:
    void labelChanged();
    void nodesChanged();

  private:
    friend class Graph;

    QString label_;
    // Becomes null by itself when the item is destroyed, so test getItem() before use.
    QPointer<GroupItem> item_;
    Graph* graph_ = nullptr;
    // Non-owning: a node has to leave this list before it is destroyed, because
    // GroupItem::geometryChanged dereferences the entries.
    std::vector<Node*> nodes_;
};

// The visible side of a group: it handles the mouse and tells the graph when member edges have to
// move.
class GroupItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(qan::Group* group READ getGroup CONSTANT)
    Q_PROPERTY(qan::Graph* graph READ getGraph CONSTANT)
    Q_PROPERTY(qan::GroupStyle* style READ getStyle NOTIFY styleChanged)
    Q_PROPERTY(QQuickItem* container READ getContainer WRITE setContainer NOTIFY containerChanged)
    Q_PROPERTY(bool selected READ getSelected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool draggable READ getDraggable WRITE setDraggable NOTIFY draggableChanged)
    Q_PROPERTY(bool resizable READ getResizable WRITE setResizable NOTIFY resizableChanged)
    Q_PROPERTY(QSizeF minimumSize READ getMinimumSize WRITE setMinimumSize NOTIFY minimumSizeChanged)

  public:
    explicit GroupItem(QQuickItem* parent = nullptr);
    ~GroupItem() override;

    Group* getGroup() const { return group_; }
    Graph* getGraph() const { return graph_; }
    GroupStyle* getStyle() const { return style_; }
    void setStyle(GroupStyle* style);
    // The item that holds member node items: the delegate's choice, else
    // the group item itself.
    QQuickItem* getContainer() const;
    // Only replaces the pointer: member items already inside the previous container are not moved
    // to the new one.
    void setContainer(QQuickItem* container);
    bool getSelected() const { return selected_; }
    // Changes this item's flag alone; the graph keeps its list of selected groups separately.
    void setSelected(bool selected);
    bool getDraggable() const { return draggable_; }
    void setDraggable(bool draggable);
    bool getResizable() const { return resizable_; }
    void setResizable(bool resizable);
    QSizeF getMinimumSize() const { return minimum_size_; }
    // Stores and announces the limit without resizing, so an item that is already smaller keeps
    // its size.
    void setMinimumSize(const QSizeF& size);

  signals:
    void styleChanged();
    void containerChanged();
    void selectedChanged();
    void draggableChanged();
    void resizableChanged();
    void minimumSizeChanged();

  protected:
    // Runs for moves as well as resizes, since both can shift the end points of member edges.
    void geometryChanged(const QRectF& new_geometry, const QRectF& old_geometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    friend class Graph;

    // Both stay null until the graph sets them; until then the item can be dragged but reports
    // nothing.
    Group* group_ = nullptr;
    Graph* graph_ = nullptr;
    QPointer<GroupStyle> style_;
    QPointer<QQuickItem> container_;
    bool selected_ = false;
    // Read on every mouse move, so clearing it halfway through a drag stops the item where it is.
    bool draggable_ = true;
    bool resizable_ = true;
    QSizeF minimum_size_{50.0, 50.0};
    // Press point and start position of the current drag, kept from one mouse event to the next.
    Item_drag drag_;
};

} // namespace qan
