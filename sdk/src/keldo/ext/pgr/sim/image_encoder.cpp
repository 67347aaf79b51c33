/*
 * Looks for the encoder library in the folder of the binary that holds this code, opens it on
 * demand and gives later callers the pointer found first.
 */
#include "keldo/ext/pgr/sim/image_encoder.h"

#include "keldo/ext/bst/dll/library_load_lock.h"

#include <filesystem>
#include <mutex>

#include <dlfcn.h>

namespace keldo::ext::pgr::sim
{

Image_encode_function* image_encoder(std::string& error)
{
    static std::mutex mutex;
    static Image_encode_function* encoder = nullptr;
    std::lock_guard lock(mutex);
    // A failed attempt leaves the pointer null, so the next call tries again from the start.
    if (encoder)
        return encoder;
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&image_encoder), &info) == 0 || !info.dli_fname)
    {
        error = "the folder of the Ladybug library is not known";
        return nullptr;
    }
    const std::filesystem::path path =
        std::filesystem::path(info.dli_fname).parent_path() / image_encoder_library_name;
    // Ordered with every other library load of the process; never closed.
    const auto loading = ext::bst::dll::lock_library_loads();
    // Clears an older error, so the text read below belongs to this dlopen.
    dlerror();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library)
    {
        const char* text = dlerror();
        error = text ? text : "cannot open " + path.string();
        return nullptr;
    }
    // A missing function leaves the pointer null, which is then returned with the reason.
    encoder = reinterpret_cast<Image_encode_function*>(dlsym(library, image_encode_function_name));
    if (!encoder)
        error = path.string() + " has no function " + image_encode_function_name;
    return encoder;
}

} // namespace keldo::ext::pgr::sim
