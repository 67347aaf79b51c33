// The exceptions of the JPEG layer, all of the category "keldo::ext::jpeg".
#pragma once

#include "keldo/exception.h"

#pragma GCC visibility push(default)

namespace keldo::ext::jpeg
{

KELDO_OPEN_EXCEPTION(Jpeg_error, Exception, "keldo::ext::jpeg");
// libjpeg's own message, or "JPEG encoding error" for a failure of ours.
KELDO_OPEN_EXCEPTION(Jpeg_encoding_error, Jpeg_error, "keldo::ext::jpeg");
// libjpeg's own message ("Not a JPEG file: starts with 0x89 0x50"), or
// "JPEG decoding error" for a failure of ours while decoding.
KELDO_OPEN_EXCEPTION(Jpeg_decoding_error, Jpeg_error, "keldo::ext::jpeg");
// "<what failed>: <path>" for opening, writing or closing a JPEG file.
KELDO_OPEN_EXCEPTION(Jpeg_file_error, Jpeg_error, "keldo::ext::jpeg");

} // namespace keldo::ext::jpeg

#pragma GCC visibility pop
