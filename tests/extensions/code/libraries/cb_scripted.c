/* Forwards every call to hooks that the loading program sets through
 * cb_scripted_set_hooks, so that a test scripts the library's side. Without
 * hooks every call succeeds and reads deliver nothing. */
#include "Keldo_code_block.h"

typedef int32_t (*Cb_scripted_call)(const char* function, Keldo_code_block_context* context, void* argument);

static Cb_scripted_call hook = 0;

__attribute__((visibility("default"))) void cb_scripted_set_hooks(Cb_scripted_call call)
{
    hook = call;
}

int32_t keldo_code_block_get_version(uint32_t* version)
{
    *version = 0;
    return 0;
}
int32_t keldo_code_block_open(Keldo_code_block_context* context, void** user_context)
{
    return hook ? hook("open", context, user_context) : 0;
}
int32_t keldo_code_block_close(Keldo_code_block_context* context)
{
    return hook ? hook("close", context, 0) : 0;
}
int32_t keldo_code_block_write(Keldo_code_block_context* context, Keldo_code_block_data* data)
{
    return hook ? hook("write", context, data) : 0;
}
int32_t keldo_code_block_read(Keldo_code_block_context* context, Keldo_code_block_data** data)
{
    return hook ? hook("read", context, data) : 0;
}
