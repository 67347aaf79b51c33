#include "keldo/gui/util/svg_render.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QStringRef>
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

// The one DOCTYPE an icon may carry: SVG 1.1's, naming its DTD and nothing else.
QLatin1String svg_11_doctype()
{
    return QLatin1String(R"(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" )"
                         R"("http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">)");
}

// How many "url(" the text holds, in any letters.
std::size_t urls_in(const QStringRef& text)
{
    std::size_t count = 0;
    for (int at = 0; (at = text.indexOf(QLatin1String("url("), at, Qt::CaseInsensitive)) >= 0; at += 4)
        ++count;
    return count;
}

// The picture of an <image>, as the SVG renderer takes it: from the data
// after the last "base64," of an xlink:href that begins with "data", else
// from the file it names, which an icon from outside may not. Its size is
// read from its header by the reader that would decode it.
bool embedded_picture_within_bounds(const QXmlStreamAttributes& attributes)
{
    const QString href = attributes.value(QLatin1String("xlink:href")).toString();
    if (!href.startsWith(QLatin1String("data")))
        return href.isEmpty() && !attributes.hasAttribute(QLatin1String("xlink:href"));
    const int at = href.lastIndexOf(QLatin1String("base64,"));
    if (at < 0)
        return true;
    QByteArray data = QByteArray::fromBase64(href.mid(at + 7).toLatin1());
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    return size.isValid() && static_cast<qint64>(size.width()) * size.height() <=
                                 static_cast<qint64>(svg_icon_max_picture_pixels);
}

// The scan of the tags before the reader (svg_render.h).
bool attributes_within_bounds(const std::string& svg)
{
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

} // namespace

bool svg_icon_within_bounds(const std::string& svg)
{
    if (svg.size() > svg_icon_max_bytes || !attributes_within_bounds(svg))
        return false;
    QXmlStreamReader reader(QByteArray::fromRawData(svg.data(), static_cast<int>(svg.size())));
    std::size_t depth = 0;
    std::size_t elements = 0;
    std::size_t references = 0;
    while (!reader.atEnd())
    {
        switch (reader.readNext())
        {
        case QXmlStreamReader::DTD:
            if (reader.text().trimmed() != svg_11_doctype())
                return false;
            break;
        case QXmlStreamReader::StartElement:
        {
            if (++depth > svg_icon_max_depth || ++elements > svg_icon_max_elements)
                return false;
            const QXmlStreamAttributes attributes = reader.attributes();
            if (static_cast<std::size_t>(attributes.size() + reader.namespaceDeclarations().size()) >
                svg_icon_max_attributes_per_element)
                return false;
            for (const QXmlStreamAttribute& attribute : attributes)
            {
                references += urls_in(attribute.value());
                if (attribute.name() == QLatin1String("href"))
                    ++references;
            }
            if (reader.name() == QLatin1String("image") && !embedded_picture_within_bounds(attributes))
                return false;
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            references += urls_in(reader.text());
            break;
        case QXmlStreamReader::EntityReference:
            // Only a DTD declares entities, and none is taken.
            return false;
        default:
            break;
        }
        if (references > svg_icon_max_references)
            return false;
    }
    return !reader.hasError();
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
