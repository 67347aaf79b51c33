// A picture of the property menu of a component node: editors of several
// kinds and the error label of a refused value.
#include "keldo/cmp/pb/property_definition.h"
#include "keldo/gui/gbu/qml/graph_builder_types.h"
#include "keldo/gui/mdl/component_properties_model.h"
#include "keldo/gui/util/application_fonts.h"
#include "keldo/gui/util/font_icon_provider.h"

#include "support/qt/property_definition.h"
#include "support/qt/qt_test.h"
#include "support/qt/screenshots.h"

#include <QAbstractTableModel>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>

namespace keldo::gui
{

// The members of a component node that the menu reads.
class Menu_node : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractTableModel* componentProperties MEMBER properties CONSTANT)
    Q_PROPERTY(QString componentType MEMBER type CONSTANT)
    Q_PROPERTY(QUrl image_url MEMBER image CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)

  public:
    QAbstractTableModel* properties = nullptr;
    QString type = "test::Camera";
    QUrl image;
    QString label = "front_camera";
};

namespace
{

using Definition = keldo::pb::controlmessages::v1::PipelineComponentPropertyDefinition;

Definition definition(const std::string& id, Definition::PipelineComponentPropertyValueType type,
                      const std::string& default_value)
{
    return test::qt::property_definition(id, type, default_value, "The " + id + " of the camera.");
}

class Property_menu_screenshot : public test::qt::Qt_test
{
};

TEST_F(Property_menu_screenshot, a_component_menu_with_several_kinds_and_an_error)
{
    // The program's style (each test case runs in a process of its own).
    QQuickStyle::setStyle("Material");
    util::add_source_sans_pro_fonts();
    util::add_icon_font();
    auto gain = definition("gain", Definition::INTEGER, "2");
    gain.set_minimumvalue("0");
    gain.set_maximumvalue("5");
    gain.set_valuestep("1");
    auto mode = definition("mode", Definition::STRING, "auto");
    for (const char* v : {"auto", "manual"})
        mode.add_validvalues(v);
    for (const char* n : {"Automatic", "Manual"})
        mode.add_validvaluenames(n);
    for (const char* n : {"Exposure by the camera.", "Fixed exposure."})
        mode.add_validvaluedescriptions(n);
    auto entries = std::make_shared<cmp::Property_entries>();
    for (const auto& d :
         {definition("enabled", Definition::BOOLEAN, "1"), gain, mode,
          definition("frames", Definition::INTEGER, "25"), definition("name", Definition::STRING, "Front"),
          definition("password", Definition::SECRET, "hunter2")})
        entries->emplace_back(
            d.id(), std::shared_ptr<keldo::cmp::Property>(keldo::cmp::pb::property_from_definition(d)));
    mdl::Component_properties_model model(entries);
    Menu_node node;
    node.properties = &model;

    QQmlEngine engine;
    gbu::qml::register_graph_builder_types(&engine);
    engine.addImageProvider("icon_provider", new util::Font_icon_provider);
    engine.rootContext()->setContextProperty("testNode", &node);
    const QByteArray qml =
        "import QtQuick 2.15\nimport QtQuick.Window 2.15\nimport QtQuick.Controls 2.15\n"
        "import QtQuick.Controls.Material 2.15\nimport \"qrc:/widgets\"\n"
        "ApplicationWindow { width: 480; height: 760; visible: true; Material.theme: Material.Dark\n"
        "  property alias menu: menu\n"
        "  GbPropertyMenu { id: menu; node: testNode; x: 20; y: 20 } }";
    QQmlComponent component(&engine);
    component.setData(qml, QUrl("qrc:/property_menu_screenshot.qml"));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(wait_until([&] { return window->isExposed(); }));
    auto* menu = root->property("menu").value<QObject*>();
    QMetaObject::invokeMethod(menu, "open");
    ASSERT_TRUE(wait_until([&] { return menu->property("opened").toBool(); }));

    // "frames" refuses a text: its label shows the error.
    EXPECT_FALSE(model.setData(model.index(model.row_of("frames"), 0), "many", Qt::EditRole));
    wait_until([] { return false; }, 300);
    const QImage picture = window->grabWindow();
    const QString saved = test::qt::save_screenshot(picture, "property_menu");
    EXPECT_FALSE(saved.isEmpty());
    int red = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
        {
            const QColor c = picture.pixelColor(x, y);
            red += c.red() > 180 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_GT(red, 20) << saved.toStdString();
}

} // namespace
} // namespace keldo::gui

#include "property_menu_screenshot_test.moc"
