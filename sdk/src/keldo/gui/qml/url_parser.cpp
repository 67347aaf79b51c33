/*
 * Changes the held QUrl, whole or one part at a time, and then emits the shared urlChanged,
 * leaving escaping and parsing to QUrl.
 */
#include "keldo/gui/qml/url_parser.h"

namespace keldo::gui::qml
{

void UrlParser::parse(const QString& url)
{
    url_.setUrl(url, QUrl::TolerantMode);
    emit urlChanged();
}

void UrlParser::set_url(const QUrl& url)
{
    url_ = url;
    emit urlChanged();
}

void UrlParser::set_port(int port)
{
    // -1 removes the port; a number above 65535 makes the URL invalid.
    url_.setPort(port);
    emit urlChanged();
}

void UrlParser::set_password(const QString& password)
{
    // DecodedMode takes the text literally: a typed % is data and is stored as %25, not read as
    // the start of an escape.
    url_.setPassword(password, QUrl::DecodedMode);
    emit urlChanged();
}

void UrlParser::set_path(const QString& path)
{
    url_.setPath(path, QUrl::DecodedMode);
    emit urlChanged();
}

void UrlParser::set_user_name(const QString& user_name)
{
    url_.setUserName(user_name, QUrl::DecodedMode);
    emit urlChanged();
}

void UrlParser::set_host(const QString& host)
{
    url_.setHost(host, QUrl::DecodedMode);
    emit urlChanged();
}

void UrlParser::set_query(const QString& query)
{
    url_.setQuery(query, QUrl::TolerantMode);
    emit urlChanged();
}

void UrlParser::set_user_info(const QString& user_info)
{
    url_.setUserInfo(user_info, QUrl::TolerantMode);
    emit urlChanged();
}

void UrlParser::set_authority(const QString& authority)
{
    // Replaces user name, password, host and port in one step.
    url_.setAuthority(authority, QUrl::TolerantMode);
    emit urlChanged();
}

void UrlParser::set_fragment(const QString& fragment)
{
    url_.setFragment(fragment, QUrl::TolerantMode);
    emit urlChanged();
}

void UrlParser::set_scheme(const QString& scheme)
{
    url_.setScheme(scheme);
    emit urlChanged();
}

} // namespace keldo::gui::qml
