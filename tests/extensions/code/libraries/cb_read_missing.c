/* Version 0 with everything but keldo_code_block_read. */
#include "Keldo_code_block.h"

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
