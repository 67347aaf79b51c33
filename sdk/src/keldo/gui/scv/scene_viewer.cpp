#include "keldo/gui/scv/scene_viewer.h"

#include <QLabel>

namespace keldo::gui::scv
{

Scene_viewer_controller::Scene_viewer_controller(QObject* parent)
    : QObject(parent), Module_controller(scene_viewer_module, "Scene_viewer_controller")
{
}

Scene_viewer_window::Scene_viewer_window(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Scene Viewer"));
    auto* label = new QLabel(tr("The scene viewer is not built yet."), this);
    label->setObjectName(QStringLiteral("label_title"));
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
}

void Scene_viewer_window::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (controller_)
        controller_->report_visibility(true);
}

void Scene_viewer_window::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (controller_)
        controller_->report_visibility(false);
}

} // namespace keldo::gui::scv
