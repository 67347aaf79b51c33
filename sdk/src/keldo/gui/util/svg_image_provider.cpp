#include "keldo/gui/util/svg_image_provider.h"

#include "keldo/gui/util/qt_boundary.h"
#include "keldo/gui/util/svg_render.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>
#include <QXmlStreamReader>

namespace keldo::gui::util
{
namespace
{

const std::string& placeholder_svg()
{
    static const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" )"
                                   R"(viewBox="0 0 512 512"><rect x="0" y="0" width="512" height="512" )"
                                   R"(fill="magenta"/></svg>)";
    return svg;
}

const std::string& unknown_svg()
{
    static const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">)"
        R"(<circle cx="256" cy="256" r="224" fill="none" stroke="#fff" stroke-width="32"/>)"
        R"(<path d="M176 196c0-48 36-84 84-84s84 34 84 80c0 40-28 58-52 74-18 12-28 22-28 46v20" )"
        R"(fill="none" stroke="#fff" stroke-width="40" stroke-linecap="round"/>)"
        R"(<circle cx="264" cy="398" r="26" fill="#fff"/></svg>)";
    return svg;
}

int side(int requested)
{
    return requested > 0 ? requested : 512;
}

QByteArray bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

// The id without the "?v=<digits>" that versioned_id appends.
QString without_version(const QString& id)
{
    const int at = id.lastIndexOf(QStringLiteral("?v="));
    if (at < 0 || at + 3 == id.size())
        return id;
    for (int i = at + 3; i < id.size(); ++i)
        if (!id.at(i).isDigit())
            return id;
    return id.left(at);
}

} // namespace

Svg_image_provider::Svg_image_provider() = default;

void Svg_image_provider::add_image(const std::string& id, const std::string& svg)
{
    if (id.empty())
        return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (images_.count(id) != 0)
            return;
    }
    Icon icon{svg.empty() ? placeholder_svg() : svg};
    icon.valid = is_valid_svg(icon.svg);
    const std::lock_guard<std::mutex> lock(mutex_);
    images_.emplace(id, std::move(icon));
}

void Svg_image_provider::clear()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    images_.clear();
    ++clears_;
}

std::string Svg_image_provider::versioned_id(const std::string& id)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Two versions per clear: before and after the id's registration.
    const std::uint64_t version = clears_ * 2 + (images_.count(id) != 0 ? 1 : 0);
    return id + "?v=" + std::to_string(version);
}

bool Svg_image_provider::is_valid_svg(const std::string& svg)
{
    if (!svg_icon_within_bounds(svg))
        return false;
    QXmlStreamReader reader(bytes(svg));
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

QImage Svg_image_provider::requestImage(const QString& id, QSize* size, const QSize& requested_size)
{
    return guarded("Svg_image_provider::requestImage", QImage(),
                   [&]
                   {
                       // As UTF-8, so that names beyond Latin-1 find their entry too.
                       const QString key = without_version(QUrl::fromPercentEncoding(id.toUtf8()));
                       const int width = side(requested_size.width());
                       const int height = side(requested_size.height());
                       if (size != nullptr)
                           *size = QSize(width, height);
                       QImage image(width, height, QImage::Format_ARGB32);
                       image.fill(Qt::transparent);
                       // The unknown-id picture is our own and valid.
                       Icon icon{unknown_svg(), true};
                       {
                           const std::lock_guard<std::mutex> lock(mutex_);
                           const auto found = images_.find(key.toUtf8().toStdString());
                           if (found != images_.end())
                               icon = found->second;
                       }
                       const std::string& svg = icon.svg;
                       if (icon.valid)
                       {
                           QSvgRenderer renderer(bytes(svg));
                           QPainter painter(&image);
                           renderer.render(&painter);
                       }
                       return image;
                   });
}

Shared_image_provider::Shared_image_provider(std::shared_ptr<QQuickImageProvider> provider)
    : Image_provider(provider->imageType(), provider->flags()), provider_(std::move(provider))
{
}

QImage Shared_image_provider::requestImage(const QString& id, QSize* size, const QSize& requested_size)
{
    return provider_->requestImage(id, size, requested_size);
}

} // namespace keldo::gui::util
