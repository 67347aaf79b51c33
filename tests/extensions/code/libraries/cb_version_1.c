/* Exports only get_version, reporting version 1: refused for its version before
 * the missing functions are looked up. */
#include "Keldo_code_block.h"

int32_t keldo_code_block_get_version(uint32_t* version)
{
    *version = 1;
    return 0;
}
