// The scene viewer module: its window "Scene Viewer" (set-up selector, video
// pane, sensor pane) and its module controller, which joins the presentation
// layer only while the window is visible and hands the video and sensor
// controllers what the shell gives the module.
#pragma once

#include "keldo/gui/scv/sensor_controller.h"
#include "keldo/gui/scv/sensor_widget.h"
#include "keldo/gui/scv/video_controller.h"
#include "keldo/gui/scv/video_widget.h"
#include "keldo/gui/sys/module.h"
#include "keldo/gui/util/file_selection_widget.h"
#include "keldo/gui/util/module_controller.h"
#include "keldo/gui/util/std_meta_types.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

namespace keldo::gui::scv
{

class Scene_viewer_controller : public QObject, public util::Module_controller
{
    Q_OBJECT

  public:
    explicit Scene_viewer_controller(QObject* parent = nullptr);
    ~Scene_viewer_controller() override;

    bool connects_on_visibility() const override { return true; }
    void on_new_presentation_access(std::shared_ptr<lyr::Presentation_access> access) override;
    // The video controller only; the sensor controller is not told.
    void on_presentation_layer_notification(lyr::prs::Prs_layer_notifications notification) override;
    // The video controller, then the sensor controller.
    void on_control_message(const Control_message_handle& message) override;

    // Called by the window when it is shown (true), hidden or closed (false).
    void set_window_visible(bool visible);
    bool visible() const { return visible_; }

    Video_controller* video_controller() const { return video_controller_.get(); }
    Sensor_controller* sensor_controller() const { return sensor_controller_.get(); }

  signals:
    void module_visibility_changed(keldo::gui::Module module, bool visible);
    void reset();

  public slots:
    void on_reset();
    void on_setup_path_selected(const std::string& path);

  private:
    bool visible_ = false;
    std::unique_ptr<Video_controller> video_controller_;
    std::unique_ptr<Sensor_controller> sensor_controller_;
};

class Scene_viewer_window : public QMainWindow
{
    Q_OBJECT

  public:
    // With a parent the window takes the parent's font family.
    explicit Scene_viewer_window(QWidget* parent = nullptr);

    // Must not be null.
    void set_controller(Scene_viewer_controller* controller);

    Video_widget* video_widget() const { return video_widget_; }
    Sensor_widget* sensor_widget() const { return sensor_widget_; }
    util::File_selection_widget* setup_selector() const { return setup_selector_; }

  signals:
    void reset();

  public slots:
    void on_reset();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    Video_widget* video_widget_ = nullptr;
    Sensor_widget* sensor_widget_ = nullptr;
    util::File_selection_widget* setup_selector_ = nullptr;
    QPointer<Scene_viewer_controller> controller_;
};

} // namespace keldo::gui::scv
