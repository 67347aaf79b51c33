#include "qmdnsengine_extension.h"

#include "keldo/xtn/extension_export.h"

KELDO_EXTENSION(keldo::xtn::qmdnsengine::Qmdnsengine_extension)
