// The SMPTE bars that the video item's picture tests look for in a decoded
// picture or a grabbed window, and the item that shows them.
#pragma once

#include "keldo/gui/qml/video_item.h"

#include "support/component/video_stream_frames.h"

#include <QColor>
#include <QImage>
#include <QQuickWindow>

#include <array>
#include <string>

namespace keldo::test::video
{

// GStreamer's "smpte" pattern draws its bars at full intensity (ffmpeg's at 75 %).
inline const std::array<QColor, 7>& full_bar_colours()
{
    static const std::array<QColor, 7> colours = {
        QColor(255, 255, 255), QColor(255, 255, 0), QColor(0, 255, 255), QColor(0, 255, 0),
        QColor(255, 0, 255),   QColor(255, 0, 0),   QColor(0, 0, 255)};
    return colours;
}

// The bars fill the upper two thirds of the pattern: checked in the upper
// half, so that a picture upside down fails.
inline std::string upright_bar_differences(const QImage& image, const std::array<QColor, 7>& colours,
                                           int tolerance)
{
    if (image.isNull())
        return "no picture";
    return bar_differences(image.copy(0, 0, image.width(), image.height() / 2), colours, tolerance);
}

// A video item filling the window (of the size given) that asks for the
// camera "cam1" of the stream "bars"; the window is shown. The window owns
// the item.
inline keldo::gui::qml::Video_item* shown_bars_item(QQuickWindow& window, int width, int height)
{
    window.resize(width, height);
    auto* item = new keldo::gui::qml::Video_item(window.contentItem());
    item->setWidth(width);
    item->setHeight(height);
    item->set_query("?name=bars&sink=cam1");
    window.show();
    return item;
}

} // namespace keldo::test::video
