// The meta object of the connection states (for queued signals and QML).
#include "keldo/gui/sys/connection_status.h"
