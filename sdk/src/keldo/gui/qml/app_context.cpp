/*
 * Creates the video controller and presentation layer as its own QObject children, and shares the
 * presentation access with the layer.
 */
#include "keldo/gui/qml/app_context.h"

#include <QClipboard>
#include <QGuiApplication>

namespace keldo::gui::qml
{

App_context::App_context(QObject* parent)
    : QObject(parent), video_(new Video_controller(this)), presentation_(new Presentation_layer(this))
{
}

void App_context::copyToClipboard(const QString& text)
{
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void App_context::set_presentation_access(std::shared_ptr<keldo::lyr::Presentation_access> access)
{
    access_ = std::move(access);
    // Passes the member, since the parameter was moved from just above.
    presentation_->set_presentation_access(access_);
}

} // namespace keldo::gui::qml
