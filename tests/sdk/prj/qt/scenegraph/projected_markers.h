// An equirectangular test picture with coloured markers at known yaw and
// pitch, and the markers found again in a drawn picture.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QString>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace keldo::test::prj
{

struct Marker
{
    QColor colour;
    double yaw = 0.0;   // degrees, positive to the right
    double pitch = 0.0; // degrees, positive up
};

// Inside a rectilinear view of 90 degrees across and a ratio of 0.75.
inline const std::vector<Marker>& markers()
{
    static const std::vector<Marker> table{
        {QColor(255, 0, 0), 0.0, 0.0},       {QColor(0, 255, 0), 30.0, 0.0},
        {QColor(0, 0, 255), -25.0, 12.0},    {QColor(255, 255, 0), 12.0, -20.0},
        {QColor(255, 0, 255), -32.0, -22.0}, {QColor(0, 255, 255), 28.0, 24.0},
    };
    return table;
}

// Yaw from -180 (left edge) to 180 (right edge), pitch 90 at the top row.
inline QImage equirectangular_picture(int width, const std::vector<Marker>& table, QColor background)
{
    QImage picture(width, width / 2, QImage::Format_RGB888);
    picture.fill(background);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double radius = width / 360.0; // one degree
    for (const Marker& m : table)
    {
        painter.setBrush(m.colour);
        const QPointF centre((m.yaw / 360.0 + 0.5) * width, (0.5 - m.pitch / 180.0) * (width / 2));
        painter.drawEllipse(centre, radius, radius);
    }
    return picture;
}

// The centre of the pixels of that colour, in pixel coordinates (centre of
// a pixel at +0.5); none when too few pixels have it.
inline std::optional<QPointF> find_colour(const QImage& image, QColor colour, int minimum_pixels = 4)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    double sx = 0.0;
    double sy = 0.0;
    double weight = 0.0;
    int count = 0;
    for (int y = 0; y < rgba.height(); ++y)
    {
        const uchar* row = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x)
        {
            const uchar* p = row + 4 * x;
            const int distance = std::abs(p[0] - colour.red()) + std::abs(p[1] - colour.green()) +
                                 std::abs(p[2] - colour.blue());
            if (p[3] < 200 || distance > 120)
                continue;
            const double w = 1.0 - distance / 121.0;
            sx += (x + 0.5) * w;
            sy += (y + 0.5) * w;
            weight += w;
            ++count;
        }
    }
    if (count < minimum_pixels || weight <= 0.0)
        return std::nullopt;
    return QPointF(sx / weight, sy / weight);
}

} // namespace keldo::test::prj
