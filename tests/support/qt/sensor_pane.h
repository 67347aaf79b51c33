// What the scene viewer's sensor pane shows: its swipe view's pages, and
// counts of the pixels of a picture of it that have a gauge's colours.
#pragma once

#include "keldo/gui/scv/sensor_widget.h"

#include <QColor>
#include <QImage>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QRect>

#include <algorithm>

namespace keldo::test::qt
{

inline QQuickItem* swipe_view(const keldo::gui::scv::Sensor_widget& widget)
{
    return widget.view()->rootObject()->findChild<QQuickItem*>(QStringLiteral("swipe_view"));
}

inline int page_count(const keldo::gui::scv::Sensor_widget& widget)
{
    return QQmlProperty::read(swipe_view(widget), QStringLiteral("count")).toInt();
}

// The page at the index, in creation order; null when there is none.
inline QQuickItem* page_at(const keldo::gui::scv::Sensor_widget& widget, int index)
{
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(swipe_view(widget), "itemAt", Q_RETURN_ARG(QQuickItem*, item),
                              Q_ARG(int, index));
    return item;
}

// How many pixels of the picture's area pass the test.
template <typename Test> int pixels_where(const QImage& image, const QRect& area, Test test)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (test(image.pixelColor(x, y)))
                ++count;
    return count;
}

template <typename Test> int pixels_where(const QImage& image, Test test)
{
    return pixels_where(image, image.rect(), test);
}

// The time-series curve's pen (red, antialiased) and the compass rose's
// blue thorns.
inline bool reddish(const QColor& c)
{
    return c.red() - std::max(c.green(), c.blue()) > 80;
}
inline bool bluish(const QColor& c)
{
    return c.blue() - std::max(c.red(), c.green()) > 80;
}

} // namespace keldo::test::qt
