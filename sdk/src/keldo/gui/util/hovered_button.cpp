/*
 * Turns Qt's enter and leave events into signals, then passes each event to QPushButton, which
 * keeps its own hover handling.
 */
#include "keldo/gui/util/hovered_button.h"

#include "keldo/gui/util/qt_boundary.h"

namespace keldo::gui::util
{

void Hovered_button::enterEvent(QEvent* event)
{
    guarded("Hovered_button::enterEvent", [&] { emit entered(); });
    QPushButton::enterEvent(event);
}

void Hovered_button::leaveEvent(QEvent* event)
{
    guarded("Hovered_button::leaveEvent", [&] { emit quit(); });
    QPushButton::leaveEvent(event);
}

} // namespace keldo::gui::util
