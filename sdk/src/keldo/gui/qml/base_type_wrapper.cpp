#include "keldo/gui/qml/base_type_wrapper.h"
