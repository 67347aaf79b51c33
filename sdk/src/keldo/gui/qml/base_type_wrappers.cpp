#include "keldo/gui/qml/base_type_wrappers.h"
