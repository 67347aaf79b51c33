// The GUI's general QML types, registered by Plugin::registerTypes in the
// given module at 1.0: "UrlParser" and "Window_uitl", with which the main
// scene connects and places windows, "VideoItem" (video_item.h), and the
// pointer types of the discovered-system and catalog wrappers.
#pragma once

#include <QIcon>
#include <QPointer>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QUrl>

namespace keldo::gui::qml
{

class UrlParser : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString scheme READ scheme WRITE set_scheme NOTIFY changed)
    Q_PROPERTY(QString host READ host WRITE set_host NOTIFY changed)
    Q_PROPERTY(int port READ port WRITE set_port NOTIFY changed)
    Q_PROPERTY(QString path READ path WRITE set_path NOTIFY changed)
    Q_PROPERTY(QString url READ url NOTIFY changed)

  public:
    explicit UrlParser(QObject* parent = nullptr) : QObject(parent) {}

    // Takes the text's parts; a text without port gives port -1.
    Q_INVOKABLE void parse(const QString& text);

    QString scheme() const { return url_.scheme(); }
    QString host() const { return url_.host(); }
    int port() const { return url_.port(-1); }
    QString path() const { return url_.path(); }
    QString url() const { return url_.toString(); }
    void set_scheme(const QString& scheme);
    void set_host(const QString& host);
    void set_port(int port);
    void set_path(const QString& path);

  signals:
    void changed();

  private:
    QUrl url_;
};

class Window_uitl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString icon READ icon WRITE set_icon NOTIFY iconChanged)
    Q_PROPERTY(QWindow* transientParent READ transient_parent WRITE set_transient_parent NOTIFY
                   transientParentChanged)

  public:
    explicit Window_uitl(QObject* parent = nullptr) : QObject(parent) {}

    QString icon() const { return icon_; }
    void set_icon(const QString& icon);
    QWindow* transient_parent() const { return transient_parent_; }
    void set_transient_parent(QWindow* window);

    // Gives the window the transient parent and the icon, unless it already
    // has that parent.
    Q_INVOKABLE void apply(QWindow* window);

    // The file QIcon reads for an icon text: a file or resource path, or a
    // "qrc:" URL of a resource.
    static QString icon_file(const QString& icon);

  signals:
    void iconChanged();
    void transientParentChanged();

  private:
    QString icon_;
    QPointer<QWindow> transient_parent_;
};

class Plugin : public QQmlExtensionPlugin
{
    Q_OBJECT

  public:
    void registerTypes(const char* uri) override;
};

} // namespace keldo::gui::qml
