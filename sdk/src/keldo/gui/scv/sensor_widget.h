// The sensor pane of the scene viewer window: a Qt Quick view of
// "qrc:/sen/widgets/Sensors.qml", one swipeable page per sensor of the
// widget's sensor manager, which it shares with the sensor controller.
#pragma once

#include "keldo/gui/sen/logic/sensor_manager.h"

#include <QWidget>

#include <memory>

class QQuickView;

namespace keldo::gui::scv
{

class Sensor_controller;

class Sensor_widget : public QWidget
{
    Q_OBJECT

  public:
    explicit Sensor_widget(QWidget* parent = nullptr);
    ~Sensor_widget() override;

    // Gives the controller this widget's sensor manager; none does nothing.
    void attach_controller(Sensor_controller* controller);

    const std::shared_ptr<sen::logic::Sensor_manager>& sensor_manager() const { return sensor_manager_; }
    QQuickView* view() const { return view_; }

  private:
    std::shared_ptr<sen::logic::Sensor_manager> sensor_manager_;
    // Owned by its window container, a child of this widget.
    QQuickView* view_ = nullptr;
    QWidget* container_ = nullptr;
};

} // namespace keldo::gui::scv
