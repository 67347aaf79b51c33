/*
 * Exports Resource_manager_extension as the extension of this library.
 */
#include "resource_manager_extension.h"

#include "keldo/xtn/extension_export.h"

KELDO_EXTENSION(keldo::xtn::rsm::Resource_manager_extension)
