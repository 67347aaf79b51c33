// The scene viewer module until it is built: a controller that joins the
// presentation layer only while its window is visible and ignores control
// messages, and a window that says the viewer is not there yet.
#pragma once

#include "keldo/gui/sys/module.h"
#include "keldo/gui/util/module_controller.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>

namespace keldo::gui::scv
{

class Scene_viewer_controller : public QObject, public util::Module_controller
{
    Q_OBJECT

  public:
    explicit Scene_viewer_controller(QObject* parent = nullptr);

    bool connects_on_visibility() const override { return true; }
    void on_new_presentation_access(std::shared_ptr<lyr::Presentation_access>) override {}
    void on_presentation_layer_notification(lyr::prs::Prs_layer_notifications) override {}
    void on_control_message(const Control_message_handle&) override {}

    // Called by its window when it is shown or hidden.
    void report_visibility(bool visible) { emit module_visibility_changed(scene_viewer_module, visible); }

  signals:
    void module_visibility_changed(keldo::gui::Module module, bool visible);
    void reset();
};

class Scene_viewer_window : public QMainWindow
{
    Q_OBJECT

  public:
    explicit Scene_viewer_window(QWidget* parent = nullptr);

    void set_controller(Scene_viewer_controller* controller) { controller_ = controller; }

  public slots:
    void reset() {}

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QPointer<Scene_viewer_controller> controller_;
};

} // namespace keldo::gui::scv
