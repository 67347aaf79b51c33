// Arbitrary text as the SVG icon of a component, as a service's component
// descriptions or a plugin hand it to the GUI: the GUI's icon provider
// registers it, checks it and draws it as QML's image thread asks for it,
// and widgets draw it into a pixmap. Nothing may crash; text that is no SVG
// draws nothing; an icon the provider calls valid is no deeper than the
// bound and carries no DOCTYPE but SVG 1.1's, as Qt's XML reader (the one
// the renderer reads with) reads it.
#include "keldo/gui/util/svg_image_provider.h"
#include "keldo/gui/util/svg_render.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace
{

// What Qt's reader (the one the renderer reads with) reads of the text, up
// to its first error: the deepest element, and whether a DOCTYPE came other
// than the plain one of SVG 1.1, the only one an icon may carry.
struct Reading
{
    std::size_t deepest = 0;
    bool other_doctype = false;
};

Reading read_by_qt(const std::string& svg)
{
    const QLatin1String svg_11_doctype(R"(<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" )"
                                       R"("http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">)");
    QXmlStreamReader reader(QByteArray::fromRawData(svg.data(), static_cast<int>(svg.size())));
    Reading reading;
    std::size_t depth = 0;
    while (!reader.atEnd())
    {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            reading.deepest = std::max(reading.deepest, ++depth);
        else if (token == QXmlStreamReader::EndElement && depth > 0)
            --depth;
        else if (token == QXmlStreamReader::DTD && reader.text().trimmed() != svg_11_doctype)
            reading.other_doctype = true;
    }
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_svg_icons";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* const application = []
    {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QGuiApplication(argc, argv);
    }();
    (void)application;

    const std::string svg(reinterpret_cast<const char*>(data), size);
    keldo::gui::util::Svg_image_provider provider;
    provider.add_image("icon", svg);
    // As QML's image thread asks: off the GUI thread, waiting for the drawing.
    QImage image;
    std::thread(
        [&]
        {
            QSize drawn;
            image = provider.requestImage("icon", &drawn, QSize(24, 24));
        })
        .join();
    if (image.width() != 24 || image.height() != 24)
        std::abort();
    if (keldo::gui::util::Svg_image_provider::is_valid_svg(svg))
    {
        const Reading reading = read_by_qt(svg);
        if (reading.deepest > keldo::gui::util::svg_icon_max_depth || reading.other_doctype)
            std::abort();
        (void)keldo::gui::util::render_svg_text(svg, 16, 16);
    }
    return 0;
}
