/*
 * Stores an icon text and a transient parent through the setters and hands both to a window in
 * apply(), so a changed value reaches no window until a later apply().
 */
#include "keldo/gui/qml/window_uitl.h"

#include <QIcon>
#include <QUrl>

namespace keldo::gui::qml
{

Window_uitl::Window_uitl(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<QQuickWindow*>("QQuickWindow *");
}

void Window_uitl::set_icon(const QString& icon)
{
    if (icon != icon_)
        icon_ = icon;
}

void Window_uitl::set_transient_parent(QQuickWindow* window)
{
    if (window != transient_parent_)
        transient_parent_ = window;
}

void Window_uitl::apply(QQuickWindow* win)
{
    if (!win || win->transientParent() == transient_parent_)
        return;
    win->setTransientParent(transient_parent_);
    win->setIcon(QIcon(icon_file(icon_)));
}

// For example, "qrc:/img/a.png" becomes ":/img/a.png", while a plain file path comes back
// unchanged.
QString Window_uitl::icon_file(const QString& icon)
{
    // QML names resources as "qrc:/path" URLs; QIcon reads them as ":/path".
    if (icon.startsWith(QLatin1String("qrc:"), Qt::CaseInsensitive))
        return QLatin1Char(':') + QUrl(icon).path();
    return icon;
}

} // namespace keldo::gui::qml
