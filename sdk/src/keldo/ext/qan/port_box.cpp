/*
 * Draws a port's built-in look and gives the port its size. The constructor registers the box with
 * its port, after which the port calls fit() on a new label and update() on a new type.
 */
#include "keldo/ext/qan/port_box.h"

#include "keldo/ext/qan/port_item.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qan
{

namespace
{

constexpr qreal box_height = 18.0;
constexpr qreal min_width = 16.0;
constexpr qreal padding = 10.0;
constexpr qreal radius = 4.0;
constexpr int pixel_size = 11;

} // namespace

PortBox::PortBox(PortItem* port) : QQuickPaintedItem(port), port_(port), font_(QGuiApplication::font())
{
    font_.setPixelSize(pixel_size);
    setAntialiasing(true);
    // Set before fit(), whose resize reaches PortItem::geometryChanged(), which passes the size on
    // through box_.
    port->box_ = this;
    fit();
}

void PortBox::fit()
{
    // Ports mostly repeat a few labels; one font for every box.
    static QHash<QString, qreal> widths;
    const QString& label = port_->getLabel();
    auto it = widths.find(label);
    if (it == widths.end())
        it = widths.insert(label, std::ceil(QFontMetricsF(font_).horizontalAdvance(label)));
    // A text 20.3 wide is kept as 21 and gives a width of 31; an empty label gives 10, raised to
    // 16.
    port_->setSize({std::max(min_width, it.value() + padding), box_height});
    setSize(port_->size());
    update();
}

void PortBox::paint(QPainter* painter)
{
    QColor border(QStringLiteral("black"));
    if (port_->getType() == PortItem::Type::In)
        border = QColor(QStringLiteral("green"));
    else if (port_->getType() == PortItem::Type::Out)
        border = QColor(QStringLiteral("red"));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(border, 1.0));
    painter->setBrush(Qt::white);
    // The half-pixel inset keeps the one-pixel border, centred on its path, inside the item.
    painter->drawRoundedRect(QRectF(0.5, 0.5, width() - 1.0, height() - 1.0), radius, radius);
    painter->setFont(font_);
    painter->setPen(Qt::black);
    painter->drawText(QRectF(0.0, 0.0, width(), height()), Qt::AlignCenter, port_->getLabel());
}

} // namespace qan
