#include "keldo/gui/util/svg_render.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <string>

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

// Where the construct that begins at `at` with `opening` ends (one past its
// closing text), or npos when it does not end.
std::size_t skip_past(const std::string& svg, std::size_t at, const char* closing)
{
    const std::size_t found = svg.find(closing, at);
    return found == std::string::npos ? found : found + std::char_traits<char>::length(closing);
}

} // namespace

bool svg_icon_within_bounds(const std::string& svg)
{
    // Declarations that could add attributes or markup the text does not
    // show (attribute defaults, entities holding tags) have no place in an icon.
    if (svg.size() > svg_icon_max_bytes || svg.find("<!ATTLIST") != std::string::npos ||
        svg.find("<!ENTITY") != std::string::npos || !keldo::util::xml_depth_within(svg, svg_icon_max_depth))
        return false;
    // The text as the XML reader reads it: comments, character data,
    // processing instructions and declarations are passed over as it passes
    // over them; in each tag every '=' outside a quoted value counts.
    std::size_t at = svg.find('<');
    while (at != std::string::npos && at < svg.size())
    {
        std::size_t end = std::string::npos;
        if (svg.compare(at, 4, "<!--") == 0)
            end = skip_past(svg, at + 4, "-->");
        else if (svg.compare(at, 9, "<![CDATA[") == 0)
            end = skip_past(svg, at + 9, "]]>");
        else if (svg.compare(at, 2, "<?") == 0)
            end = skip_past(svg, at + 2, "?>");
        else
        {
            std::size_t attributes = 0;
            char quote = 0;
            for (end = at + 1; end < svg.size(); ++end)
            {
                const char c = svg[end];
                if (quote)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '=' && ++attributes > svg_icon_max_attributes_per_element)
                    return false;
                else if (c == '>')
                    break;
            }
            if (end < svg.size())
                ++end;
        }
        if (end == std::string::npos || end >= svg.size())
            break;
        at = svg.find('<', end);
    }
    return true;
}

QPixmap render_svg_text(const std::string& svg, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    if (!svg_icon_within_bounds(svg))
        return QPixmap::fromImage(image);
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
