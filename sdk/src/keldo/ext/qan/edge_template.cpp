/*
 * Draws an edge item's line and arrow through the scene graph. updatePaintNode copies the item's
 * points, width and colour into an Edge_shape and gives it to a node: triangles for hardware
 * renderers, QPainter calls for the software one. Colour and width come from values set on this
 * item or, while unset, from the edge's style. Signal connections to the edge item and its style
 * request a repaint when their values change, and they are renewed whenever either is replaced.
 */
#include "keldo/ext/qan/edge_template.h"

#include "keldo/ext/qan/edge.h"
#include "keldo/ext/qan/style.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>

#include <array>
#include <cmath>

namespace qan
{

namespace
{

// The line (from its start to the arrow's base) and the arrow's corners.
struct Edge_shape
{
    QPointF start;
    QPointF end;
    QPointF tip;
    QPointF left;
    QPointF right;
    qreal width = 2.0;
    QColor color;

    // The corners alone do not cover the stroke, so the box grows by the width plus 1 on each
    // side: 3 for the default width of 2.
    QRectF bounds() const
    {
        const qreal x0 = std::min({start.x(), end.x(), tip.x(), left.x(), right.x()});
        const qreal y0 = std::min({start.y(), end.y(), tip.y(), left.y(), right.y()});
        const qreal x1 = std::max({start.x(), end.x(), tip.x(), left.x(), right.x()});
        const qreal y1 = std::max({start.y(), end.y(), tip.y(), left.y(), right.y()});
        const qreal margin = width + 1.0;
        return QRectF(QPointF(x0, y0), QPointF(x1, y1)).adjusted(-margin, -margin, margin, margin);
    }
};

// Hardware renderers: the line as a quad and the arrow as a triangle.
class Geometry_edge_node : public QSGGeometryNode
{
  public:
    // Nine vertices make three separate triangles: two for the line and one for the arrow.
    Geometry_edge_node() : geometry_(QSGGeometry::defaultAttributes_Point2D(), 9)
    {
        geometry_.setDrawingMode(QSGGeometry::DrawTriangles);
        // The node does not own the geometry or material, as no ownership flag is set; both are
        // members and go away with it.
        setGeometry(&geometry_);
        setMaterial(&material_);
    }

    void set_shape(const Edge_shape& shape)
    {
        QSGGeometry::Point2D* v = geometry_.vertexDataAsPoint2D();
        const QPointF d = shape.end - shape.start;
        const qreal length = std::hypot(d.x(), d.y());
        // Half the line's width, at right angles to it. From (0, 0) to (92, 0) with width 2 it is
        // (0, 1), so the quad spans y from -1 to 1. For a line of no length it is zero, which
        // avoids the division and collapses the quad.
        const QPointF normal =
            length > 1e-9 ? QPointF(-d.y() / length, d.x() / length) * (shape.width / 2.0) : QPointF();
        // The first six points are two triangles sharing the diagonal from start - normal to end +
        // normal; the last three are the arrow. The count must match the nine vertices allocated
        // in the constructor.
        const std::array<QPointF, 9> points{
            shape.start + normal, shape.start - normal, shape.end + normal, shape.end + normal,
            shape.start - normal, shape.end - normal,   shape.tip,          shape.left,
            shape.right};
        for (std::size_t i = 0; i < points.size(); ++i)
            v[i].set(static_cast<float>(points[i].x()), static_cast<float>(points[i].y()));
        // Without this mark the renderer may go on using the vertices it has already taken.
        markDirty(QSGNode::DirtyGeometry);
        if (material_.color() != shape.color)
        {
            material_.setColor(shape.color);
            markDirty(QSGNode::DirtyMaterial);
        }
    }

  private:
    QSGGeometry geometry_;
    QSGFlatColorMaterial material_;
};

// Qt Quick's software renderer: painted with its painter.
class Painted_edge_node : public QSGRenderNode
{
  public:
    explicit Painted_edge_node(QQuickWindow* window) : window_(window) {}

    void set_shape(const Edge_shape& shape)
    {
        shape_ = shape;
        markDirty(QSGNode::DirtyMaterial);
    }

    void render(const RenderState* state) override
    {
        QSGRendererInterface* renderer = window_ ? window_->rendererInterface() : nullptr;
        auto* painter = renderer ? static_cast<QPainter*>(
                                       renderer->getResource(window_, QSGRendererInterface::PainterResource))
                                 : nullptr;
        // No window, renderer interface or painter means nothing is drawn in this pass.
        if (!painter)
            return;
        const QRegion* clip = state->clipRegion();
        if (clip && !clip->isEmpty())
            painter->setClipRegion(*clip, Qt::ReplaceClip);
        // The shape is in the item's own coordinates, so the node's matrix and the opacity
        // inherited from its ancestors have to be applied by hand.
        painter->setTransform(matrix()->toTransform());
        painter->setOpacity(inheritedOpacity());
        painter->setRenderHint(QPainter::Antialiasing);
        // A flat cap stops the stroke exactly at the line's end, where a square one would run
        // further into the arrow.
        painter->setPen(QPen(shape_.color, shape_.width, Qt::SolidLine, Qt::FlatCap));
        painter->drawLine(shape_.start, shape_.end);
        painter->setPen(QPen(shape_.color, 1.0));
        painter->setBrush(shape_.color);
        const std::array<QPointF, 3> arrow{shape_.tip, shape_.left, shape_.right};
        painter->drawPolygon(arrow.data(), static_cast<int>(arrow.size()));
    }

    StateFlags changedStates() const override { return {}; }
    // This promises that drawing stays within rect(), which is why bounds() has to include the pen
    // width and not just the points.
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return shape_.bounds(); }

  private:
    QQuickWindow* window_;
    Edge_shape shape_;
};

} // namespace

EdgeTemplate::EdgeTemplate(QQuickItem* parent) : QQuickItem(parent)
{
    // Qt calls updatePaintNode only for items with this flag.
    setFlag(ItemHasContents, true);
}

EdgeTemplate::~EdgeTemplate() = default;

void EdgeTemplate::setEdgeItem(EdgeItem* item)
{
    if (edge_item_ == item)
        return;
    // The old item's connections are dropped first; otherwise it would keep triggering repaints
    // here after being replaced.
    disconnect(geometry_connection_);
    disconnect(style_connection_);
    edge_item_ = item;
    if (item)
    {
        geometry_connection_ = connect(item, &EdgeItem::geometryUpdated, this, [this] { update(); });
        style_connection_ = connect(item, &EdgeItem::styleChanged, this,
                                    [this]
                                    {
                                        watch_style();
                                        update();
                                    });
    }
    // Also needed when the item is null, since it releases the connections to the previous item's
    // style.
    watch_style();
    update();
    emit edgeItemChanged();
}

// Moves the width and colour subscriptions to the current style, or just drops them when there is
// none. The handlers test the set flags when a signal arrives, so setting or resetting a value
// needs no reconnecting. While a value is set here, changes to its counterpart in the style cause
// neither a repaint nor a signal.
void EdgeTemplate::watch_style()
{
    disconnect(line_colour_connection_);
    disconnect(line_width_connection_);
    EdgeStyle* style = edge_item_ ? edge_item_->getStyle() : nullptr;
    if (!style)
        return;
    line_colour_connection_ = connect(style, &EdgeStyle::lineColorChanged, this,
                                      [this]
                                      {
                                          if (!color_set_)
                                          {
                                              update();
                                              emit colorChanged();
                                          }
                                      });
    line_width_connection_ = connect(style, &EdgeStyle::lineWidthChanged, this,
                                     [this]
                                     {
                                         if (!line_width_set_)
                                         {
                                             update();
                                             emit lineWidthChanged();
                                         }
                                     });
}

QColor EdgeTemplate::getColor() const
{
    if (color_set_)
        return color_;
    EdgeStyle* style = edge_item_ ? edge_item_->getStyle() : nullptr;
    return style ? style->getLineColor() : QColor(Qt::black);
}

void EdgeTemplate::setColor(const QColor& color)
{
    // The flag is part of the test because color_ keeps its old value after a reset. Setting that
    // same colour again must still override the style.
    if (color_set_ && color_ == color)
        return;
    color_set_ = true;
    color_ = color;
    update();
    emit colorChanged();
}

void EdgeTemplate::resetColor()
{
    // Clearing the flag is enough: getColor then ignores color_ and falls back to the style, or to
    // black without one.
    color_set_ = false;
    update();
    emit colorChanged();
}

qreal EdgeTemplate::getLineWidth() const
{
    if (line_width_set_)
        return line_width_;
    EdgeStyle* style = edge_item_ ? edge_item_->getStyle() : nullptr;
    return style ? style->getLineWidth() : 2.0;
}

void EdgeTemplate::setLineWidth(qreal width)
{
    // As with the colour, an equal width is skipped only while it is already in force.
    if (line_width_set_ && line_width_ == width)
        return;
    line_width_set_ = true;
    line_width_ = width;
    update();
    emit lineWidthChanged();
}

void EdgeTemplate::resetLineWidth()
{
    line_width_set_ = false;
    update();
    emit lineWidthChanged();
}

// Returns the node Qt keeps for this item and passes back as old_node next time. With no edge item
// or window, the old node is deleted and null returned, so nothing stale stays on screen.
QSGNode* EdgeTemplate::updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*)
{
    if (!edge_item_ || !window())
    {
        delete old_node;
        return nullptr;
    }
    Edge_shape shape;
    shape.start = edge_item_->getP1();
    shape.end = QPointF(edge_item_->lineEndX(), edge_item_->lineEndY());
    shape.tip = edge_item_->getP2();
    shape.left = QPointF(edge_item_->arrowLeftX(), edge_item_->arrowLeftY());
    shape.right = QPointF(edge_item_->arrowRightX(), edge_item_->arrowRightY());
    // From the edge item's coordinates into this item's.
    const QPointF offset = -position();
    for (QPointF* p : {&shape.start, &shape.end, &shape.tip, &shape.left, &shape.right})
        *p += offset;
    shape.width = getLineWidth();
    shape.color = getColor();
    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
    {
        // The unchecked cast relies on old_node having been made by this same branch, so the
        // renderer test must give one answer for as long as the node lives. On the first call
        // old_node is null and a node is created.
        auto* node = static_cast<Painted_edge_node*>(old_node);
        if (!node)
            node = new Painted_edge_node(window());
        node->set_shape(shape);
        return node;
    }
    auto* node = static_cast<Geometry_edge_node*>(old_node);
    if (!node)
        node = new Geometry_edge_node();
    node->set_shape(shape);
    return node;
}

} // namespace qan
