#include "keldo/ext/aravis/aravis_library.h"

#include <arv.h>

#include <mutex>

namespace keldo::ext::aravis
{

namespace
{

std::mutex& library_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::weak_ptr<Aravis_library>& current_library()
{
    static std::weak_ptr<Aravis_library> library;
    return library;
}

} // namespace

std::mutex& device_list_mutex()
{
    static std::mutex mutex;
    return mutex;
}

ArvCamera* open_camera(const std::string& device_id, GError** error)
{
    const std::lock_guard<std::mutex> lock(device_list_mutex());
    return arv_camera_new(device_id.c_str(), error);
}

ArvDevice* open_device(const std::string& device_id, GError** error)
{
    const std::lock_guard<std::mutex> lock(device_list_mutex());
    return arv_open_device(device_id.c_str(), error);
}

std::shared_ptr<Aravis_library> Aravis_library::acquire()
{
    // The holder's destructor takes the same mutex, so a new holder is made
    // only after the shut-down of the previous one has finished.
    std::lock_guard<std::mutex> lock(library_mutex());
    auto library = current_library().lock();
    if (!library)
    {
        library.reset(new Aravis_library());
        current_library() = library;
    }
    return library;
}

Aravis_library::~Aravis_library()
{
    std::lock_guard<std::mutex> lock(library_mutex());
    arv_shutdown();
}

} // namespace keldo::ext::aravis
