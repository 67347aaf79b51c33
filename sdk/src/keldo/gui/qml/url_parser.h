// "UrlParser" of the GUI's QML scenes: the parts of one URL as properties,
// for connection addresses typed by the user. Every write, and parse,
// emits urlChanged, also when nothing changed.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace keldo::gui::qml
{

// Holds a single QUrl and derives every property from it, so the parts cannot disagree. They share
// one signal because a write to one can change several: setting authority to u:p@h:80 also changes
// userName, password, host and port. fileName and localFile are read-only.
class UrlParser : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE set_url NOTIFY urlChanged)
    Q_PROPERTY(int port READ port WRITE set_port NOTIFY urlChanged)
    Q_PROPERTY(QString password READ password WRITE set_password NOTIFY urlChanged)
    Q_PROPERTY(QString path READ path WRITE set_path NOTIFY urlChanged)
    Q_PROPERTY(QString query READ query WRITE set_query NOTIFY urlChanged)
    Q_PROPERTY(QString userInfo READ user_info WRITE set_user_info NOTIFY urlChanged)
    Q_PROPERTY(QString userName READ user_name WRITE set_user_name NOTIFY urlChanged)
    Q_PROPERTY(QString authority READ authority WRITE set_authority NOTIFY urlChanged)
    Q_PROPERTY(QString fragment READ fragment WRITE set_fragment NOTIFY urlChanged)
    Q_PROPERTY(QString host READ host WRITE set_host NOTIFY urlChanged)
    Q_PROPERTY(QString scheme READ scheme WRITE set_scheme NOTIFY urlChanged)
    Q_PROPERTY(QString fileName READ file_name NOTIFY urlChanged)
    Q_PROPERTY(QString localFile READ local_file NOTIFY urlChanged)

  public:
    explicit UrlParser(QObject* parent = nullptr) : QObject(parent) {}

    // Tolerant parsing.
    Q_INVOKABLE void parse(const QString& url);

    QUrl url() const { return url_; }
    // -1 when the URL has none.
    int port() const { return url_.port(-1); }
    // Fully decoded.
    QString password() const { return url_.password(QUrl::FullyDecoded); }
    // An encoded %2F reads as a plain slash here, so this text no longer tells a slash inside a
    // segment from a separator.
    QString path() const { return url_.path(QUrl::FullyDecoded); }
    QString user_name() const { return url_.userName(QUrl::FullyDecoded); }
    QString host() const { return url_.host(QUrl::FullyDecoded); }
    // The path after its last slash: b.mp4 for /a/b.mp4, empty for /a/.
    QString file_name() const { return url_.fileName(QUrl::FullyDecoded); }
    // Pretty decoded: percent-encoding kept only where decoding is ambiguous.
    QString query() const { return url_.query(QUrl::PrettyDecoded); }
    QString user_info() const { return url_.userInfo(QUrl::PrettyDecoded); }
    // For example u@h:80, without the leading slashes.
    QString authority() const { return url_.authority(QUrl::PrettyDecoded); }
    QString fragment() const { return url_.fragment(QUrl::PrettyDecoded); }
    QString scheme() const { return url_.scheme(); }
    // Empty unless the scheme is file.
    QString local_file() const { return url_.toLocalFile(); }

    void set_url(const QUrl& url);
    // From 0 to 65535, or -1 for no port.
    void set_port(int port);
    // Decoded text.
    void set_password(const QString& password);
    void set_path(const QString& path);
    void set_user_name(const QString& user_name);
    // A host name that QUrl rejects leaves the URL invalid.
    void set_host(const QString& host);
    // Tolerant parsing.
    void set_query(const QString& query);
    // User name and password together, split at the first colon.
    void set_user_info(const QString& user_info);
    void set_authority(const QString& authority);
    // Without the leading #.
    void set_fragment(const QString& fragment);
    // An empty scheme makes the URL a relative one.
    void set_scheme(const QString& scheme);

  signals:
    void urlChanged();

  private:
    QUrl url_;
};

} // namespace keldo::gui::qml
