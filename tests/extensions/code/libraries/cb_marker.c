/* Creates the file that KELDO_TEST_CODE_BLOCK_MARKER names as soon as it is
 * loaded (from its constructor, before any of its functions is called), then
 * binds and does nothing. */
#include "Keldo_code_block.h"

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

int32_t keldo_code_block_get_version(uint32_t* version)
{
    *version = 0;
    return 0;
}
int32_t keldo_code_block_open(Keldo_code_block_context* context, void** user_context)
{
    (void)context;
    (void)user_context;
    return 0;
}
int32_t keldo_code_block_close(Keldo_code_block_context* context)
{
    (void)context;
    return 0;
}
int32_t keldo_code_block_write(Keldo_code_block_context* context, Keldo_code_block_data* data)
{
    (void)context;
    (void)data;
    return 0;
}
int32_t keldo_code_block_read(Keldo_code_block_context* context, Keldo_code_block_data** data)
{
    (void)context;
    (void)data;
    return 0;
}
