// The look of a port inserted without a port delegate, drawn by the port's
// one child item: the label in a small rounded box whose border shows the
// port's type (in: green, out: red, in-out: black). Made in C++, without a
// QML component, since a large graph has several ports per node.
#pragma once

#include <QFont>
#include <QQuickPaintedItem>

namespace qan
{

class PortItem;

class PortBox : public QQuickPaintedItem
{
    Q_OBJECT

  public:
    // Fills the port and sizes it to the label; the port tells it when its
    // label, type or size change.
    explicit PortBox(PortItem* port);

    void paint(QPainter* painter) override;
    // The port's size from its label (widths kept by label text).
    void fit();

    PortItem* port_;
    QFont font_;
};

} // namespace qan
