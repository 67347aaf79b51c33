#include "onvif_extension.h"

#include "keldo/xtn/extension_export.h"

KELDO_EXTENSION(keldo::xtn::onvif::Onvif_extension)
