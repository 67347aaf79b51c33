/* Version 0 with everything but keldo_code_block_read. */
#define KELDO_IDLE_NO_READ
#include "idle_entry_points.h"
