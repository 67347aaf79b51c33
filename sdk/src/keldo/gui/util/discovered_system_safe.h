// A discovered system's announcement behind a reader/writer lock, as the
// GUI's connection code and widgets share it.
#pragma once

#include "keldo/lyr/msg/sys/discovered_system.h"
#include "keldo/reader_writer_safe.h"

#include <QMetaType>

#include <memory>

namespace keldo::msg::controlmessages::v1
{
using Discovered_system_safe = Reader_writer_safe<keldo::lyr::msg::sys::Discovered_system>;
}

Q_DECLARE_METATYPE(std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>)
