// Stand-ins for the scene viewer's sensor pane until the sensor controller
// and sensor widget are in the tree: the controller takes what the scene
// viewer hands it and does nothing with it; the widget is an empty pane.
#pragma once

#include "keldo/gui/util/module_controller.h"

#include <QObject>
#include <QWidget>

#include <memory>

namespace keldo::gui::scv
{

class Sensor_controller : public QObject
{
    Q_OBJECT

  public:
    using Control_message_handle = util::Module_controller::Control_message_handle;

    Sensor_controller() = default;

    void on_control_message(const Control_message_handle&) {}
    void set_presentation_access(std::weak_ptr<lyr::Presentation_access>) {}
    void on_window_visible(bool) {}
    void reset() {}
};

class Sensor_widget : public QWidget
{
    Q_OBJECT

  public:
    explicit Sensor_widget(QWidget* parent = nullptr) : QWidget(parent) {}

    void attach_controller(Sensor_controller*) {}
};

} // namespace keldo::gui::scv
