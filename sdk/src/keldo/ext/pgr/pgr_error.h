// The exceptions of the Ladybug wrappers.
#pragma once

#include "keldo/exception.h"

namespace keldo::ext::pgr
{

// Common base of the two exceptions below, so one handler for Pgr_error catches failures of both
// kinds of context.
KELDO_OPEN_EXCEPTION(Pgr_error, ::keldo::Exception, "keldo::ext::pgr");
KELDO_LITERAL_EXCEPTION(Cannot_create_context, Pgr_error, "keldo::ext::pgr", "Cannot create context.");
KELDO_LITERAL_EXCEPTION(Cannot_create_stream_context, Pgr_error, "keldo::ext::pgr",
                        "Cannot create stream context.");

} // namespace keldo::ext::pgr
