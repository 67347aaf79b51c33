/*
 * Fills the QML module with the GUI's types and then makes two wrapper pointer types known to Qt's
 * meta-type system under two names each.
 */
#include "keldo/gui/qml/qml_plugin.h"

#include "keldo/gui/pb/message_wrapper.h"
#include "keldo/gui/qml/base_type_wrapper.h"
#include "keldo/gui/qml/events_client.h"
#include "keldo/gui/qml/file_io.h"
#include "keldo/gui/qml/muxer.h"
#include "keldo/gui/qml/url_parser.h"
#include "keldo/gui/qml/video_item.h"
#include "keldo/gui/qml/window_uitl.h"

#include <QtQml>

namespace keldo::gui::qml
{

void Plugin::registerTypes(const char* uri)
{
    // These three follow the caller's uri; the types after them are fixed to Keldo, whatever uri
    // is passed.
    qmlRegisterType<FileIO>(uri, 1, 0, "FileIO");
    qmlRegisterType<Window_uitl>(uri, 1, 0, "Window_uitl");
    qmlRegisterType<UrlParser>(uri, 1, 0, "UrlParser");
    qmlRegisterType<Base_type_wrapper>("Keldo", 1, 0, "Base_type");
    qmlRegisterType<Video_item>("Keldo", 1, 0, "VideoItem");
    qmlRegisterType<Muxer>("Keldo", 1, 0, "Muxer");
    qmlRegisterType<QEventsClient>("Keldo", 1, 0, "EventsClient");
    // Known under the class's own name first, then under the module's alias.
    qMetaTypeId<keldo::gui::pb::Discovered_system_wrapper*>();
    // The alias maps to the same type id, so either spelling of the name finds the type.
    qRegisterMetaType<keldo::gui::pb::Discovered_system_wrapper*>(
        "keldo::gui::qml::Discovered_system_wrapper*");
    qMetaTypeId<keldo::gui::pb::System_catalog_wrapper*>();
    qRegisterMetaType<keldo::gui::pb::System_catalog_wrapper*>("keldo::gui::qml::System_catalog_wrapper*");
}

} // namespace keldo::gui::qml
