#include "keldo/ext/bst/dll/library_load_lock.h"

namespace keldo::ext::bst::dll
{

std::unique_lock<std::recursive_mutex> lock_library_loads()
{
    // Never destroyed: a load may still run while the process ends.
    static auto* mutex = new std::recursive_mutex();
    return std::unique_lock<std::recursive_mutex>(*mutex);
}

} // namespace keldo::ext::bst::dll
