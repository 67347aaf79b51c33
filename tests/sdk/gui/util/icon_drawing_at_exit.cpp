// A program that asks for an icon whose drawing lasts far beyond its
// deadline and then ends as the GUI does: its application object goes (the
// post routines run) while the icon is still drawn, then the static
// destructors run. It must end with status 0, whatever the drawing did.
#include "keldo/gui/util/svg_icon_drawing.h"

#include "support/qt/costly_icons.h"

#include <QGuiApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    std::atomic<bool> handed{false};
    {
        QGuiApplication application(argc, argv);
        keldo::gui::util::draw_svg_icon(
            std::make_shared<const std::string>(keldo::test::qt::use_tree()), QSize(48, 48), "use tree",
            [&](keldo::gui::util::Svg_icon_outcome, const QImage&) { handed = true; });
        // Well under way, not yet at its deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (handed)
        {
            std::fprintf(stderr, "the icon's outcome came before the application went\n");
            return 2;
        }
    }
    return 0;
}
