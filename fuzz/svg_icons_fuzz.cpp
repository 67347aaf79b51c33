// Arbitrary text as the SVG icon of a component, as a service's component
// descriptions or a plugin hand it to the GUI: the GUI's icon provider
// registers it, checks it and draws it as QML asks for it, and widgets draw
// it into a pixmap. Nothing may crash; text that is no SVG draws nothing.
#include "keldo/gui/util/svg_image_provider.h"
#include "keldo/gui/util/svg_render.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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
    QSize drawn;
    const QImage image = provider.requestImage("icon", &drawn, QSize(24, 24));
    if (image.width() != 24 || image.height() != 24)
        std::abort();
    if (keldo::gui::util::Svg_image_provider::is_valid_svg(svg))
        (void)keldo::gui::util::render_svg_text(svg, 16, 16);
    return 0;
}
