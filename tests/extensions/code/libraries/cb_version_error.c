/* get_version fails. */
#include "Keldo_code_block.h"

int32_t keldo_code_block_get_version(uint32_t* version)
{
    (void)version;
    /* Negative, so the binding logs the code and refuses the library. */
    return -5;
}
