/* Binds (no discovery info), but open and close return -1. */
#define KELDO_IDLE_NO_OPEN
#define KELDO_IDLE_NO_CLOSE
#include "idle_entry_points.h"

int32_t keldo_code_block_open(Keldo_code_block_context* context, void** user_context)
{
    (void)context;
    (void)user_context;
    return -1;
}
int32_t keldo_code_block_close(Keldo_code_block_context* context)
{
    (void)context;
    return -1;
}
