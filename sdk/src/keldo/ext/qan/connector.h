// The visual connector: a handle beside the one selected node that edges may
// leave, and the rubber edge drawn while a connection is dragged (from the
// handle or from an out port) until it is dropped on a node or port.
#pragma once

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QQuickPaintedItem>

namespace qan
{

class Graph;

// The rubber edge: a line from the source's centre to the mouse.
class ConnectorEdge : public QQuickPaintedItem
{
    Q_OBJECT

  public:
    explicit ConnectorEdge(QQuickItem* parent = nullptr);

    void setColor(const QColor& color);
    // Both points in the parent's coordinates.
    void setLine(const QPointF& from, const QPointF& to);
    QPointF getFrom() const { return from_; }
    QPointF getTo() const { return to_; }
    void paint(QPainter* painter) override;

  private:
    QColor color_{Qt::blue};
    QPointF from_;
    QPointF to_;
};

class Connector : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QColor connectorColor READ getColor WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool dragging READ isDragging NOTIFY draggingChanged)

  public:
    explicit Connector(QQuickItem* parent = nullptr);

    QColor getColor() const { return color_; }
    void setColor(const QColor& color);
    bool isDragging() const { return dragging_; }
    void setGraph(Graph* graph) { graph_ = graph; }
    // The node item it sits beside (null: none).
    QQuickItem* getSourceItem() const { return source_item_; }
    void setSourceItem(QQuickItem* item);
    void setDragging(bool dragging);

    void paint(QPainter* painter) override;

  signals:
    void colorChanged();
    void draggingChanged();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QPointer<Graph> graph_;
    QPointer<QQuickItem> source_item_;
    QColor color_{Qt::blue};
    bool dragging_ = false;
};

} // namespace qan
