// The application context that the GUI's QML views reach as "keldo": the
// clipboard, the module's presentation access, the presentation facade and
// its video controller.
// The video controller keeps no video items yet: registering, unregistering
// and the presentation layer's notifications change nothing.
#pragma once

#include "keldo/gui/qml/presentation_layer.h"
#include "keldo/lyr/prs/presentation_access.h"

#include <QObject>
#include <QString>

#include <memory>

namespace keldo::gui::qml
{

class Video_controller : public QObject
{
    Q_OBJECT

  public:
    explicit Video_controller(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE void register_video_item(QObject* item) { (void)item; }
    Q_INVOKABLE void unregister_video_item(QObject* item) { (void)item; }
    void on_presentation_layer_notification(keldo::lyr::prs::Prs_layer_notifications notification)
    {
        (void)notification;
    }
};

class App_context : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* video READ video CONSTANT)
    Q_PROPERTY(QObject* presentation READ presentation CONSTANT)

  public:
    explicit App_context(QObject* parent = nullptr);

    Q_INVOKABLE void copyToClipboard(const QString& text);
    void set_presentation_access(std::shared_ptr<keldo::lyr::Presentation_access> access);
    const std::shared_ptr<keldo::lyr::Presentation_access>& presentation_access() const { return access_; }
    Video_controller* video_controller() const { return video_; }
    QObject* video() const { return video_; }
    Presentation_layer* presentation_layer() const { return presentation_; }
    QObject* presentation() const { return presentation_; }

  private:
    Video_controller* video_;
    Presentation_layer* presentation_;
    std::shared_ptr<keldo::lyr::Presentation_access> access_;
};

} // namespace keldo::gui::qml
