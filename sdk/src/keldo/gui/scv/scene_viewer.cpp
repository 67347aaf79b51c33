/*
 * Passes what the module receives on to a video and a sensor controller, and builds the window
 * that shows their panes. The window's show, hide and close events drive set_window_visible(),
 * which informs both controllers before the visibility signal goes out. set_controller() links
 * window and controllers and belongs before the first show: a window already visible reports
 * itself only at its next show event. Controller and window each have a reset signal wired to
 * their own slot.
 */
#include "keldo/gui/scv/scene_viewer.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>

namespace keldo::gui::scv
{

Scene_viewer_controller::Scene_viewer_controller(QObject* parent)
    : QObject(parent), Module_controller(scene_viewer_module, "Scene_viewer_controller"),
      video_controller_(std::make_unique<Video_controller>()), sensor_controller_(std::make_unique<Sensor_controller>())
{
    // The signal's argument type by the name it is declared with, for
    // queued connections.
    qRegisterMetaType<keldo::gui::Module>("keldo::gui::Module");
    connect(this, &Scene_viewer_controller::reset, this, &Scene_viewer_controller::on_reset);
}

Scene_viewer_controller::~Scene_viewer_controller()
{
    // No control message reaches the controllers while they go.
    stop_control_messages();
    sensor_controller_.reset();
    video_controller_.reset();
}

void Scene_viewer_controller::on_new_presentation_access(std::shared_ptr<lyr::Presentation_access> access)
{
    // A rebuilt layer hands its accesses over on its own thread; the
    // controllers use theirs on the GUI thread only.
    if (thread() != QThread::currentThread())
    {
        // The lambda's copy of the pointer keeps the access alive until the GUI thread runs it.
        // With this as context object, Qt drops the call if the controller is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, access] { on_new_presentation_access(access); }, Qt::QueuedConnection);
        return;
    }
    video_controller_->set_presentation_access(access);
    sensor_controller_->set_presentation_access(access);
}

void Scene_viewer_controller::on_presentation_layer_notification(lyr::prs::Prs_layer_notifications notification)
{
    video_controller_->on_presentation_layer_notification(notification);
}

void Scene_viewer_controller::on_control_message(const Control_message_handle& message)
{
    video_controller_->on_control_message(message);
    sensor_controller_->on_control_message(message);
}

void Scene_viewer_controller::set_window_visible(bool visible)
{
    // Set before the signal is emitted, so a slot that asks visible() gets the new value.
    visible_ = visible;
    video_controller_->on_window_visible(visible);
    sensor_controller_->on_window_visible(visible);
    emit module_visibility_changed(scene_viewer_module, visible);
}

void Scene_viewer_controller::on_reset()
{
    video_controller_->reset();
    sensor_controller_->reset();
}

void Scene_viewer_controller::on_setup_path_selected(const std::string& path)
{
    video_controller_->on_setup_path_selected(path);
}

Scene_viewer_window::Scene_viewer_window(QWidget* parent) : QMainWindow(parent)
{
    if (parent != nullptr)
        setStyleSheet(QStringLiteral("font: \"%1\";").arg(parent->font().family()));
    setWindowTitle(QStringLiteral("Scene Viewer"));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central_widget"));
    central->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* left = new QWidget(central);
    left->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setup_selector_ = new util::File_selection_widget(left, 0, "Load a setup", QString());
    setup_selector_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    video_widget_ = new Video_widget(left);
    video_widget_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    sensor_widget_ = new Sensor_widget(central);
    sensor_widget_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // With both stretch factors 0 the size policies decide: the expanding video pane takes the
    // spare height and the selector stays at about its hint.
    auto* column = new QVBoxLayout(left);
    column->addWidget(setup_selector_, 0);
    column->addWidget(video_widget_, 0);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* row = new QHBoxLayout(central);
    // Stretch factors share the width about 70 to 30: near 1050 and 450 pixels at the minimum
    // width of 1500.
    row->addWidget(left, 70);
    row->addWidget(sensor_widget_, 30);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    setCentralWidget(central);
    setMinimumWidth(1500);
    setMinimumHeight(700);
    connect(this, &Scene_viewer_window::reset, this, &Scene_viewer_window::on_reset);
}

void Scene_viewer_window::set_controller(Scene_viewer_controller* controller)
{
    if (controller == nullptr)
        return;
    // Held as a QPointer, which turns null when the controller is deleted, so later window events
    // skip it.
    controller_ = controller;
    video_widget_->set_controller(controller->video_controller());
    sensor_widget_->attach_controller(controller->sensor_controller());
    connect(setup_selector_, &util::File_selection_widget::path_selected, controller,
            &Scene_viewer_controller::on_setup_path_selected);
}

void Scene_viewer_window::on_reset() { setup_selector_->clear(); }

void Scene_viewer_window::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (controller_)
        controller_->set_window_visible(true);
}

void Scene_viewer_window::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (controller_)
        controller_->set_window_visible(false);
}

void Scene_viewer_window::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // Closing a visible window also hides it, so hideEvent() reports false a second time. Whatever
    // set_window_visible() triggers must tolerate the repeat; the sensor controller's clean-up
    // returns at once when no sources are left.
    if (controller_)
        controller_->set_window_visible(false);
}

} // namespace keldo::gui::scv
