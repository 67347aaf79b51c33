// The SMPTE bars that the video item's picture tests look for in a decoded
// picture or a grabbed window.
#pragma once

#include "support/video_stream_frames.h"

#include <QColor>
#include <QImage>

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

} // namespace keldo::test::video
