#include "keldo/gui/util/svg_render.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

namespace keldo::gui::util
{
namespace
{

QPixmap render_file(const std::string& path, int width, int height, const QColor& background)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(background);
    QFile file(QString::fromStdString(path));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
    {
        QXmlStreamReader reader(&file);
        QSvgRenderer renderer(&reader);
        QPainter painter(&image);
        renderer.render(&painter);
    }
    return QPixmap::fromImage(image);
}

} // namespace

QPixmap render_svg_text(const std::string& svg, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QByteArray(svg.data(), static_cast<int>(svg.size())));
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return QPixmap::fromImage(image);
}

QPixmap render_svg_file(const std::string& path, int width, int height)
{
    return render_file(path, width, height, Qt::transparent);
}

QPixmap render_svg_file_on_colour(const std::string& path, int width, int height, const QColor& background)
{
    return render_file(path, width, height, background);
}

} // namespace keldo::gui::util
