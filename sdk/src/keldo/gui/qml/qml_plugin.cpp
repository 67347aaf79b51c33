#include "keldo/gui/qml/qml_plugin.h"

#include "keldo/gui/pb/message_wrapper.h"
#include "keldo/gui/qml/muxer.h"

#include <QtQml>

namespace keldo::gui::qml
{

void UrlParser::parse(const QString& text)
{
    url_ = QUrl(text);
    emit changed();
}

void UrlParser::set_scheme(const QString& scheme)
{
    url_.setScheme(scheme);
    emit changed();
}

void UrlParser::set_host(const QString& host)
{
    url_.setHost(host);
    emit changed();
}

void UrlParser::set_port(int port)
{
    url_.setPort(port < 0 ? -1 : port);
    emit changed();
}

void UrlParser::set_path(const QString& path)
{
    url_.setPath(path);
    emit changed();
}

void Window_uitl::set_icon(const QString& icon)
{
    icon_ = icon;
    emit iconChanged();
}

void Window_uitl::set_transient_parent(QWindow* window)
{
    transient_parent_ = window;
    emit transientParentChanged();
}

void Window_uitl::apply(QWindow* window)
{
    if (!window || window->transientParent() == transient_parent_)
        return;
    window->setTransientParent(transient_parent_);
    window->setIcon(QIcon(icon_file(icon_)));
}

QString Window_uitl::icon_file(const QString& icon)
{
    // QML names resources as "qrc:/path" URLs; QIcon reads them as ":/path".
    if (icon.startsWith(QLatin1String("qrc:"), Qt::CaseInsensitive))
        return QLatin1Char(':') + QUrl(icon).path();
    return icon;
}

void Video_item::set_query(const QString& query)
{
    if (query == query_)
        return;
    query_ = query;
    emit queryChanged();
}

void Video_item::set_opengl(bool opengl)
{
    if (opengl == opengl_)
        return;
    opengl_ = opengl;
    emit openglChanged();
}

void Plugin::registerTypes(const char* uri)
{
    qmlRegisterType<UrlParser>(uri, 1, 0, "UrlParser");
    qmlRegisterType<Window_uitl>(uri, 1, 0, "Window_uitl");
    qmlRegisterType<Video_item>(uri, 1, 0, "VideoItem");
    qmlRegisterType<Muxer>("Keldo", 1, 0, "Muxer");
    qRegisterMetaType<keldo::gui::pb::Discovered_system_wrapper*>(
        "keldo::gui::qml::Discovered_system_wrapper*");
    qRegisterMetaType<keldo::gui::pb::System_catalog_wrapper*>("keldo::gui::qml::System_catalog_wrapper*");
}

} // namespace keldo::gui::qml
