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
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

namespace keldo::gui
{
namespace
{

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
