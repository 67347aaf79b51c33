// Pictures of the GUI's pieces on a real (virtual) X display with OpenGL,
// for a person to look at: build/tests/output/keldo_test_sdk_gui_screenshots/.
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/util/application_fonts.h"
#include "keldo/gui/util/file_selection_widget.h"
#include "keldo/gui/util/font_icon_provider.h"

#include "support/qt/component_descriptions.h"
#include "support/qt/qt_test.h"
#include "support/qt/quick_test_setup.h"
#include "support/qt/screenshots.h"

#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace keldo::gui
{
namespace
{

class Screenshots : public test::qt::Qt_test
{
  protected:
    static void SetUpTestSuite()
    {
        util::add_source_sans_pro_fonts();
        util::add_icon_font();
        test::qt::register_keldo_qml_types();
    }
};

TEST_F(Screenshots, component_icons_icon_glyphs_and_source_sans_pro_text)
{
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    mdl::Component_description_model model;
    for (const auto& d : test::qt::sample_descriptions())
        model.add_description(d);
    model.add_discovered_device(test::qt::device("test::Camera", "c1", "Alpha camera"));

    QQuickView view;
    view.engine()->addImageProvider("image_provider",
                                    new util::Shared_image_provider(model.image_provider()));
    view.engine()->addImageProvider("icon_provider", new util::Font_icon_provider);
    view.rootContext()->setContextProperty("descriptionModel", &model);
    view.setSource(QUrl::fromLocalFile(KELDO_TEST_QML_DIR "/Catalogue.qml"));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.show();
    ASSERT_TRUE(wait_until([&] { return view.isExposed(); }));
    QQuickItem* root = view.rootObject();
    ASSERT_TRUE(wait_until([&] { return root->property("iconsReady").toBool(); }));

    EXPECT_EQ(root->property("textFamily").toString(), "Source Sans Pro");
    EXPECT_EQ(root->property("iconFamily").toString(), util::icon_font_family());
    EXPECT_GT(root->property("glyphWidth").toReal(), 0);
    const QImage picture = view.grabWindow();
    // The first icon's blue square, left at the top.
    EXPECT_EQ(picture.pixelColor(36, 36).name(), "#1bb7ea");
    const QString path = test::qt::save_screenshot(picture, "component_catalogue");
    EXPECT_TRUE(QFileInfo(path).size() > 1000) << path.toStdString();
}

TEST_F(Screenshots, file_selection_widget)
{
    util::File_selection_widget widget(nullptr, 0, "Scene set-up file", "Set-ups (*.xml)");
    widget.resize(360, 80);
    widget.show();
    ASSERT_TRUE(wait_until([&] { return widget.isVisible(); }));
    process_events();
    EXPECT_FALSE(test::qt::save_screenshot(widget, "file_selection_widget").isEmpty());
}

} // namespace
} // namespace keldo::gui
