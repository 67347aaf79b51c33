// An edge between two nodes, and its item: each end is the node's item or,
// once bound, one of the node's ports. The item keeps the two end points on
// the ends' borders (p1, p2) for its delegate to draw between.
#pragma once

#include "keldo/ext/qan/item_reuse.h"
#include "keldo/ext/qan/style.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QString>

namespace qan
{

class EdgeItem;
class EdgeStyle;
class Graph;
class Node;

class Edge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ getLabel WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(qan::Node* source READ getSource CONSTANT)
    Q_PROPERTY(qan::Node* destination READ getDestination CONSTANT)
    Q_PROPERTY(qan::EdgeItem* item READ getItem CONSTANT)
    Q_PROPERTY(qan::Graph* graph READ getGraph CONSTANT)

  public:
    explicit Edge(QObject* parent = nullptr);
    ~Edge() override;

    QString getLabel() const { return label_; }
    void setLabel(const QString& label);
    Node* getSource() const { return source_; }
    Node* getDestination() const { return destination_; }
    EdgeItem* getItem() const { return item_; }
    Graph* getGraph() const { return graph_; }

  signals:
    void labelChanged();

  private:
    friend class Graph;

    QString label_;
    Node* source_ = nullptr;
    Node* destination_ = nullptr;
    QPointer<EdgeItem> item_;
    Graph* graph_ = nullptr;
};

class EdgeItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(qan::Edge* edge READ getEdge NOTIFY edgeChanged)
    Q_PROPERTY(qan::Graph* graph READ getGraph CONSTANT)
    Q_PROPERTY(qan::EdgeStyle* style READ getStyle NOTIFY styleChanged)
    Q_PROPERTY(QQuickItem* sourceItem READ getSourceItem NOTIFY sourceItemChanged)
    Q_PROPERTY(QQuickItem* destinationItem READ getDestinationItem NOTIFY destinationItemChanged)
    Q_PROPERTY(QPointF p1 READ getP1 NOTIFY geometryUpdated)
    Q_PROPERTY(QPointF p2 READ getP2 NOTIFY geometryUpdated)
    Q_PROPERTY(qreal angle READ getAngle NOTIFY geometryUpdated)
    // The drawn line (it stops at the arrow's base) and the arrow's three
    // corners, as plain numbers for cheap bindings.
    Q_PROPERTY(qreal lineStartX READ lineStartX NOTIFY geometryUpdated)
    Q_PROPERTY(qreal lineStartY READ lineStartY NOTIFY geometryUpdated)
    Q_PROPERTY(qreal lineEndX READ lineEndX NOTIFY geometryUpdated)
    Q_PROPERTY(qreal lineEndY READ lineEndY NOTIFY geometryUpdated)
    Q_PROPERTY(qreal arrowTipX READ arrowTipX NOTIFY geometryUpdated)
    Q_PROPERTY(qreal arrowTipY READ arrowTipY NOTIFY geometryUpdated)
    Q_PROPERTY(qreal arrowLeftX READ arrowLeftX NOTIFY geometryUpdated)
    Q_PROPERTY(qreal arrowLeftY READ arrowLeftY NOTIFY geometryUpdated)
    Q_PROPERTY(qreal arrowRightX READ arrowRightX NOTIFY geometryUpdated)
    Q_PROPERTY(qreal arrowRightY READ arrowRightY NOTIFY geometryUpdated)
    Q_PROPERTY(bool selected READ getSelected WRITE setSelected NOTIFY selectedChanged)

  public:
    explicit EdgeItem(QQuickItem* parent = nullptr);
    ~EdgeItem() override;

    Edge* getEdge() const { return edge_; }
    Graph* getGraph() const { return graph_; }
    EdgeStyle* getStyle() const { return style_; }
    void setStyle(EdgeStyle* style);
    // A node item or a port item.
    QQuickItem* getSourceItem() const { return source_item_; }
    QQuickItem* getDestinationItem() const { return destination_item_; }
    void setSourceItem(QQuickItem* item);
    void setDestinationItem(QQuickItem* item);

    // The end points in this item's coordinates and the line's angle in
    // degrees (0 along +x, clockwise as on screen).
    QPointF getP1() const { return p1_; }
    QPointF getP2() const { return p2_; }
    qreal getAngle() const { return angle_; }
    qreal lineStartX() const { return p1_.x(); }
    qreal lineStartY() const { return p1_.y(); }
    qreal lineEndX() const { return line_end_.x(); }
    qreal lineEndY() const { return line_end_.y(); }
    qreal arrowTipX() const { return p2_.x(); }
    qreal arrowTipY() const { return p2_.y(); }
    qreal arrowLeftX() const { return arrow_left_.x(); }
    qreal arrowLeftY() const { return arrow_left_.y(); }
    qreal arrowRightX() const { return arrow_right_.x(); }
    qreal arrowRightY() const { return arrow_right_.y(); }
    bool getSelected() const { return selected_; }
    void setSelected(bool selected);

    // Computes the end points anew from the ends' scene rectangles.
    Q_INVOKABLE void updateGeometry();

    // Near the line (within a few pixels), for clicks.
    bool contains(const QPointF& point) const override;

  signals:
    // The item draws another edge (a reused delegate item).
    void edgeChanged();
    void styleChanged();
    void sourceItemChanged();
    void destinationItemChanged();
    void geometryUpdated();
    void selectedChanged();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    friend class Graph;

    Edge* edge_ = nullptr;
    Graph* graph_ = nullptr;
    QPointer<EdgeStyle> style_;
    QPointer<QQuickItem> source_item_;
    QPointer<QQuickItem> destination_item_;
    QPointF p1_;
    QPointF p2_;
    QPointF line_end_;
    QPointF arrow_left_;
    QPointF arrow_right_;
    qreal angle_ = 0.0;
    bool selected_ = false;
    Item_reuse reuse_;
    bool geometry_deferred_ = false;
};

} // namespace qan
