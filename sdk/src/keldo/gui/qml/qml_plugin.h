// The GUI's application module "Keldo" 1.0, which both of its windows fill
// through Plugin::registerTypes before the main scene loads: the file, URL
// and window utilities, the container message, the video item, the
// recorder and the events client, and the pointer types of the
// discovered-system and catalog wrappers. The video item is in video_item.h.
#pragma once

#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QString>

namespace keldo::gui::qml
{

class Plugin : public QQmlExtensionPlugin
{
    Q_OBJECT

  public:
    // Safe to run more than once (each window runs it on the shared engine).
    void registerTypes(const char* uri) override;
};

} // namespace keldo::gui::qml
