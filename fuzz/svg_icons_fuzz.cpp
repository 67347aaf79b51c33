// Arbitrary text as the SVG icon of a component, as a service's component
// descriptions or a plugin hand it to the GUI: the GUI's icon provider
// registers it, checks it and draws it as QML's image thread asks for it,
// and widgets draw it into a pixmap. Nothing may crash; text that is no SVG
// draws nothing; an icon the provider calls valid is no deeper than the
// bound as Qt's XML reader (the one the renderer reads with) counts it.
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

// The deepest element as Qt's reader reads the text, up to its first error.
std::size_t reader_depth(const std::string& svg)
{
    QXmlStreamReader reader(QByteArray::fromRawData(svg.data(), static_cast<int>(svg.size())));
    std::size_t depth = 0;
    std::size_t deepest = 0;
    while (!reader.atEnd())
    {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            deepest = std::max(deepest, ++depth);
        else if (token == QXmlStreamReader::EndElement && depth > 0)
            --depth;
    }
    return deepest;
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
        if (reader_depth(svg) > keldo::gui::util::svg_icon_max_depth)
            std::abort();
        (void)keldo::gui::util::render_svg_text(svg, 16, 16);
    }
    return 0;
}
