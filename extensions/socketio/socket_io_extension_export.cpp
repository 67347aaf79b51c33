#include "socket_io_extension.h"

#include "keldo/xtn/extension_export.h"

KELDO_EXTENSION(keldo::xtn::socketio::Socket_io_extension)
