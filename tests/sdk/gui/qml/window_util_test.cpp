// The window utility of the GUI's QML scenes: the transient parent and the
// icon it gives a window, the icon named as QML names resources or as a path.
#include "keldo/gui/qml/window_uitl.h"
#include "support/qt/qt_test.h"

#include <QQuickWindow>

namespace keldo::gui::qml
{
namespace
{

class Window_util_test : public keldo::test::qt::Qt_test
{
};

TEST_F(Window_util_test, a_window_gets_the_icon_named_as_a_resource_url_or_path)
{
    struct Case
    {
        const char* icon;
        bool shown;
    };
    for (const Case& c : {Case{"qrc:/Delete.svg", true}, Case{":/Delete.svg", true},
                          Case{"qrc:/missing.svg", false}, Case{"", false}})
    {
        QQuickWindow parent;
        QQuickWindow window;
        Window_uitl util;
        util.set_icon(c.icon);
        util.set_transient_parent(&parent);
        util.apply(&window);
        EXPECT_EQ(window.transientParent(), &parent) << c.icon;
        EXPECT_EQ(!window.icon().pixmap(16, 16).isNull(), c.shown) << c.icon;
    }
}

TEST_F(Window_util_test, a_window_that_already_has_the_parent_keeps_its_icon)
{
    QQuickWindow parent;
    QQuickWindow window;
    Window_uitl util;
    util.set_transient_parent(&parent);
    util.set_icon("qrc:/Delete.svg");
    util.apply(&window);
    util.set_icon("qrc:/icon_play.svg");
    util.apply(&window);
    EXPECT_EQ(window.icon().pixmap(16, 16).toImage(), QIcon(":/Delete.svg").pixmap(16, 16).toImage());
}

} // namespace
} // namespace keldo::gui::qml
