// What a graph needs to give a delegate item of a removed element to a new
// element: the delegate that made it and the item's state as that delegate
// left it, put back before the item is used again.
#pragma once

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSizeF>

namespace qan
{

struct Item_reuse
{
    QPointer<QQmlComponent> delegate;
    QSizeF size;
    qreal z = 0.0;
    qreal opacity = 1.0;

    void capture(QQmlComponent* from, const QQuickItem& item)
    {
        delegate = from;
        size = item.size();
        z = item.z();
        opacity = item.opacity();
    }

    void restore(QQuickItem& item) const
    {
        item.setSize(size);
        item.setZ(z);
        item.setOpacity(opacity);
        // Shown and enabled again (layers and callers may have changed them;
        // the item's own getters only give the effective values).
        item.setVisible(true);
        item.setEnabled(true);
    }
};

} // namespace qan
