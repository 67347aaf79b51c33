/*
 * Finds the back-end library beside a plugin and hands out functions from it. An address inside
 * the caller's library gives the file path, the path gives a cached handle, and the handle gives
 * the function. Backend_discoverer delays such work: its first discover or rediscover runs the
 * stored maker, and later calls reuse the discoverer it made.
 */
#include "keldo/cmp/plg/plugin_backend.h"

#include "keldo/ext/bst/dll/library_load_lock.h"

#include <map>
#include <mutex>
#include <string>

#include <dlfcn.h>

namespace keldo::cmp::plg
{
namespace
{
const char* const backend_suffix = ".backend";

std::string loader_error()
{
    const char* text = dlerror();
    // dlerror() returns null when no error is pending, and a std::string must not be built from
    // null.
    return text ? text : "unknown error";
}
} // namespace

std::filesystem::path plugin_backend_path(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0')
        throw Plugin_backend_error(Message_text("The library of a plugin back-end's caller is not known."));
    std::filesystem::path path(info.dli_fname);
    // Swaps only the last extension: "/opt/p/cam.so" becomes "/opt/p/cam.backend", but
    // "/opt/p/cam.so.2" would become "/opt/p/cam.so.backend".
    path.replace_extension(backend_suffix);
    return path;
}

void* plugin_backend_function(const void* address, const char* name)
{
    const std::filesystem::path path = plugin_backend_path(address);
    // The handles opened so far, by file; never closed (see the header).
    static auto* handles = new std::map<std::string, void*>();
    void* handle = nullptr;
    {
        // The load lock orders this open with every other library load, and
        // it is recursive, so a back-end opened from inside a load is fine.
        const auto loading = ext::bst::dll::lock_library_loads();
        auto found = handles->find(path.string());
        if (found == handles->end())
        {
            // Clears any older error, so that loader_error() reports this dlopen.
            dlerror();
            // RTLD_NOW makes unresolved symbols fail here, where they can be reported, and not at
            // a later call.
            handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
            if (!handle)
                throw Plugin_backend_error(
                    format("Could not load the plugin back-end '%s': %s", path.string(), loader_error()));
            // Reached only after a successful open, so a failed one is not remembered and the next
            // call tries again.
            found = handles->emplace(path.string(), handle).first;
        }
        handle = found->second;
        dlerror();
        if (void* function = dlsym(handle, name))
            return function;
    }
    throw Plugin_backend_error(
        format("The plugin back-end '%s' has no function '%s': %s", path.string(), name, loader_error()));
}

Backend_discoverer::Backend_discoverer(std::string name,
                                       std::function<std::shared_ptr<res::Discoverer>()> make)
    : name_(std::move(name)), make_(std::move(make))
{
}

void Backend_discoverer::discover(const Collector& collector)
{
    target().discover(collector);
}

void Backend_discoverer::rediscover(const Device_message& device, const Collector& collector)
{
    target().rediscover(device, collector);
}

res::Discoverer& Backend_discoverer::target()
{
    // Held while make_ runs, so that simultaneous first calls make one discoverer; the discovery
    // itself runs after the lock is released.
    std::lock_guard lock(mutex_);
    if (!target_)
    {
        // If make_ throws or returns null, target_ stays empty and the next call runs make_ again.
        auto made = make_();
        if (!made)
            throw Invalid_pointer();
        target_ = std::move(made);
    }
    return *target_;
}

} // namespace keldo::cmp::plg
