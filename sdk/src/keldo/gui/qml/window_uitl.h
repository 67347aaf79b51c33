// "Window_uitl" of the GUI's QML scenes: gives windows and dialogs the
// application's transient parent and icon.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

namespace keldo::gui::qml
{

class Window_uitl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString icon READ icon WRITE set_icon)
    Q_PROPERTY(QQuickWindow* transientParent READ transient_parent WRITE set_transient_parent)

  public:
    explicit Window_uitl(QObject* parent = nullptr);

    // A file or resource path of an image ("qrc:/…" URLs as QML names them).
    QString icon() const { return icon_; }
    void set_icon(const QString& icon);
    QQuickWindow* transient_parent() const { return transient_parent_; }
    void set_transient_parent(QQuickWindow* window);

    // Gives the window the transient parent and the icon, unless it has
    // that parent already (then nothing changes). Null is ignored.
    Q_INVOKABLE void apply(QQuickWindow* win);

    // The file QIcon reads for an icon text.
    static QString icon_file(const QString& icon);

  private:
    QString icon_;
    QPointer<QQuickWindow> transient_parent_;
};

} // namespace keldo::gui::qml
