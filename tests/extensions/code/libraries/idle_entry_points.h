/* The entry points of a code block that binds and does nothing: version 0,
 * every call answered with 0. A test library that differs in one or two of
 * them defines KELDO_IDLE_NO_<NAME> (GET_VERSION, OPEN, CLOSE, WRITE, READ)
 * before it includes this, and writes that one itself or leaves it missing. */
#include "Keldo_code_block.h"

#ifndef KELDO_IDLE_NO_GET_VERSION
int32_t keldo_code_block_get_version(uint32_t* version)
{
    *version = 0;
    return 0;
}
#endif
#ifndef KELDO_IDLE_NO_OPEN
int32_t keldo_code_block_open(Keldo_code_block_context* context, void** user_context)
{
    (void)context;
    (void)user_context;
    return 0;
}
#endif
#ifndef KELDO_IDLE_NO_CLOSE
int32_t keldo_code_block_close(Keldo_code_block_context* context)
{
    (void)context;
    return 0;
}
#endif
#ifndef KELDO_IDLE_NO_WRITE
int32_t keldo_code_block_write(Keldo_code_block_context* context, Keldo_code_block_data* data)
{
    (void)context;
    (void)data;
    return 0;
}
#endif
#ifndef KELDO_IDLE_NO_READ
int32_t keldo_code_block_read(Keldo_code_block_context* context, Keldo_code_block_data** data)
{
    (void)context;
    (void)data;
    return 0;
}
#endif
