/* Creates the file that KELDO_TEST_CODE_BLOCK_MARKER names as soon as it is
 * loaded (from its constructor, before any of its functions is called), then
 * binds and does nothing. */
#include "idle_entry_points.h"

#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void leave_marker(void)
{
    const char* marker = getenv("KELDO_TEST_CODE_BLOCK_MARKER");
    if (marker)
    {
        FILE* file = fopen(marker, "w");
        if (file)
            fclose(file);
    }
}
