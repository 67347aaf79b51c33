/* Version 0 with open and close only: write and read are missing. */
#define KELDO_IDLE_NO_WRITE
#define KELDO_IDLE_NO_READ
#include "idle_entry_points.h"
