// The GUI's state of the connection to the current system, as the main
// window, its QML and the module window frames show it.
#pragma once

#include <QObject>

namespace keldo::gui::sys
{
Q_NAMESPACE

enum class Connection_status : int
{
    Connecting = 0,
    Connected = 1,
    Disconnected = 2,
    Disconnecting = 3,
    Lost = 4,
};
Q_ENUM_NS(Connection_status)

} // namespace keldo::gui::sys
