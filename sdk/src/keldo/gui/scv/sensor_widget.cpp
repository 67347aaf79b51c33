/*
 * Builds the sensor pane by hosting a Qt Quick view inside a window container, and creates the
 * sensor manager that the QML reads and that attach_controller hands on to a controller as a
 * shared pointer.
 */
#include "keldo/gui/scv/sensor_widget.h"

#include "keldo/gui/scv/sensor_controller.h"
#include "keldo/gui/util/plain_text.h"

#include <QHBoxLayout>
#include <QQmlContext>
#include <QQuickView>
#include <QUrl>

namespace keldo::gui::scv
{

Sensor_widget::Sensor_widget(QWidget* parent)
    : QWidget(parent), sensor_manager_(std::make_shared<sen::logic::Sensor_manager>())
{
    view_ = new QQuickView();
    auto* layout = new QHBoxLayout(this);
    container_ = QWidget::createWindowContainer(view_, this);
    container_->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(container_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // Set before setSource, because the page's bindings look the name up while it loads. The
    // context takes no ownership; sensor_manager_ keeps the object alive.
    view_->rootContext()->setContextProperty(QStringLiteral("sensor_manager"), sensor_manager_.get());
    util::show_plain_tool_tips(*view_->engine());
    view_->setSource(QUrl(QStringLiteral("qrc:/sen/widgets/Sensors.qml")));
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
}

Sensor_widget::~Sensor_widget()
{
    // The pages go before the manager they read.
    delete container_;
}

void Sensor_widget::attach_controller(Sensor_controller* controller)
{
    if (controller != nullptr)
        controller->set_sensor_manager(sensor_manager_);
}

} // namespace keldo::gui::scv
