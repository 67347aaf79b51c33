// The GUI's application module "Keldo" 1.0, which both of its windows fill
// through Plugin::registerTypes before the main scene loads: the file, URL
// and window utilities, the container message, the video item, the
// recorder and the events client, and the pointer types of the
// discovered-system and catalog wrappers. The video item here shows
// nothing yet.
#pragma once

#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QString>

namespace keldo::gui::qml
{

class Video_item : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE set_query NOTIFY queryChanged)
    Q_PROPERTY(bool opengl READ opengl WRITE set_opengl NOTIFY openglChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

  public:
    explicit Video_item(QQuickItem* parent = nullptr) : QQuickItem(parent) {}

    QString query() const { return query_; }
    void set_query(const QString& query);
    bool opengl() const { return opengl_; }
    void set_opengl(bool opengl);
    QString status() const { return QStringLiteral("Unregistered"); }

  signals:
    void queryChanged();
    void openglChanged();
    void statusChanged();
    void connected();

  private:
    QString query_;
    bool opengl_ = false;
};

class Plugin : public QQmlExtensionPlugin
{
    Q_OBJECT

  public:
    // Safe to run more than once (each window runs it on the shared engine).
    void registerTypes(const char* uri) override;
};

} // namespace keldo::gui::qml
