// Pictures of the component browser and of a module window frame on the
// virtual display: build/tests/output/keldo_test_sdk_gui_screenshots/.
#include "keldo/gui/cbr/component_browser_connector.h"
#include "keldo/gui/cbr/component_browser_controller.h"
#include "keldo/gui/cbr/component_browser_window.h"
#include "keldo/gui/cmp/component_description_widget.h"
#include "keldo/gui/cmp/component_location_widget.h"
#include "keldo/gui/cmp/filtered_component_list_widget.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/util/hovered_button.h"
#include "keldo/gui/wrp/keldo_meshwright_wrapper_widget.h"
#include "support/qt/component_descriptions.h"
#include "support/qt/qt_test.h"
#include "support/qt/screenshots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace keldo::gui
{
namespace
{

// The luminance contrast of two colours (1 for the same, 21 for black on white).
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c)
    {
        const auto channel = [](double v)
        { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most frequent colour of the area, and the colour that stands out most from it.
std::pair<QColor, QColor> background_and_ink(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    const QColor background(
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })
            ->first);
    QColor ink = background;
    for (const auto& [rgb, count] : counts)
        if (contrast(QColor(rgb), background) > contrast(ink, background))
            ink = QColor(rgb);
    return {background, ink};
}

class Widget_screenshots : public test::qt::Qt_test
{
  protected:
    static bool non_uniform(const QImage& image)
    {
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                if (image.pixel(x, y) != first)
                    return true;
        return false;
    }

    static void save(QWidget& widget, const char* name)
    {
        const QImage image = widget.grab().toImage();
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(non_uniform(image)) << name;
        const QString path = test::qt::save_screenshot(image, name);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_GT(QFileInfo(path).size(), 0);
    }
};

TEST_F(Widget_screenshots, the_component_browser_with_a_search_result_two_cards_and_locations)
{
    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    auto model = std::make_shared<mdl::Component_description_model>();
    for (const auto& d : test::qt::sample_descriptions())
        model->add_description(d);
    cbr::Component_browser_controller controller;
    controller.set_component_description_model(model);
    cbr::Component_browser_window window;
    // The program's own style sheet, as its main window gives it.
    QFile sheet(QStringLiteral(KELDO_TEST_STYLE_SHEET));
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    window.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    cbr::Component_browser_connector connector;
    connector.join(&controller, &window);
    window.location_widget()->add_location("/opt/keldo/plugins");
    window.location_widget()->add_location("/srv/keldo_cmp_plg_clock.so");
    auto* list = window.component_list();
    list->search_field()->setText("c");
    emit list->search_field()->textEdited("c");
    controller.on_selection_component_id_changed({"test::Camera", "test::Clock"});
    window.show();
    ASSERT_TRUE(wait_until([&] { return window.isVisible(); }));
    process_events();
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    EXPECT_EQ(list->proxy()->rowCount(), 2);
    EXPECT_EQ(window.description_panel()->cards_layout()->count(), 2);
    save(window, "component_browser");
    save(*window.location_widget(), "component_locations");

    // A name's pixels stand out from the list's background beneath them.
    auto* view = list->list();
    const QImage picture = view->viewport()->grab().toImage();
    const QRect tile = view->visualRect(list->proxy()->index(0, 0));
    ASSERT_FALSE(tile.isEmpty());
    const QRect name(tile.x() + 5, tile.y() + 80, tile.width() - 10, tile.height() - 84);
    const auto [background, ink] = background_and_ink(picture, name & picture.rect());
    EXPECT_GE(contrast(ink, background), 4.5)
        << "name " << ink.name().toStdString() << " on " << background.name().toStdString();
    QDir::setCurrent(previous);
}

TEST_F(Widget_screenshots, a_frame_whose_status_bar_asks_to_disconnect)
{
    wrp::Keldo_meshwright_wrapper_widget frame;
    auto* content = new QWidget;
    content->setMinimumSize(600, 300);
    frame.set_content_widget(content);
    frame.add_notification_button();
    frame.set_connection_status("lab-host", "Connected", sys::Connection_status::Connected);
    frame.show();
    process_events();
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(frame.disconnect_button(), &enter);
    process_events();
    EXPECT_EQ(frame.left_label()->text(), "Disconnect?");
    save(frame, "frame_disconnect_question");
}

} // namespace
} // namespace keldo::gui
