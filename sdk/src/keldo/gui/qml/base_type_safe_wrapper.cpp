#include "keldo/gui/qml/base_type_safe_wrapper.h"
