// The line of an edge from its source end to its destination end with an
// arrow head there, drawn straight into the scene graph from the edge item's
// points (no QML bindings or path objects per edge). The colour and width
// follow the edge style until set.
#pragma once

#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>

namespace qan
{

class EdgeItem;

class EdgeTemplate : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(qan::EdgeItem* edgeItem READ getEdgeItem WRITE setEdgeItem NOTIFY edgeItemChanged)
    Q_PROPERTY(QColor color READ getColor WRITE setColor RESET resetColor NOTIFY colorChanged)
    Q_PROPERTY(
        qreal lineWidth READ getLineWidth WRITE setLineWidth RESET resetLineWidth NOTIFY lineWidthChanged)

  public:
    explicit EdgeTemplate(QQuickItem* parent = nullptr);
    ~EdgeTemplate() override;

    EdgeItem* getEdgeItem() const { return edge_item_; }
    void setEdgeItem(EdgeItem* item);
    // The style's line colour (black without a style) until set.
    QColor getColor() const;
    void setColor(const QColor& color);
    void resetColor();
    // The style's line width (2 without a style) until set.
    qreal getLineWidth() const;
    void setLineWidth(qreal width);
    void resetLineWidth();

  signals:
    void edgeItemChanged();
    void colorChanged();
    void lineWidthChanged();

  protected:
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData* data) override;

  private:
    void watch_style();

    QPointer<EdgeItem> edge_item_;
    QMetaObject::Connection geometry_connection_;
    QMetaObject::Connection style_connection_;
    QMetaObject::Connection line_colour_connection_;
    QMetaObject::Connection line_width_connection_;
    QColor color_;
    qreal line_width_ = 0.0;
    bool color_set_ = false;
    bool line_width_set_ = false;
};

} // namespace qan
