// The library's entry points: the Batch extension.
#include "batch_extension.h"

#include "keldo/xtn/extension_export.h"

KELDO_EXTENSION(keldo::xtn::batch::Batch_extension)
