/*
 * Exports Wsdd_extension as an extension through the KELDO_EXTENSION macro.
 */
#include "wsdd_extension.h"

#include "keldo/xtn/extension_export.h"

KELDO_EXTENSION(keldo::xtn::wsdd::Wsdd_extension)
