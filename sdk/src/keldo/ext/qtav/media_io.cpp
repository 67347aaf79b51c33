/*
 * Supplies the default write, which refuses data with -1.
 */
#include "keldo/ext/qtav/media_io.h"

namespace keldo::ext::qtav
{

qint64 MediaIO::write(const char*, qint64) { return -1; }

} // namespace keldo::ext::qtav
