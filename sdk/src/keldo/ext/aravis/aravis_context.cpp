#include "keldo/ext/aravis/aravis_context.h"

#include <arv.h>

#include <mutex>

namespace keldo::ext::aravis
{

Aravis_context::Aravis_context() : library_(Aravis_library::acquire()) {}

Aravis_context::~Aravis_context() = default;

void Aravis_context::update_device_list()
{
    std::unique_lock<std::shared_mutex> lock(mutex_);
    const std::lock_guard<std::mutex> list_lock(device_list_mutex());
    arv_update_device_list();
    const unsigned count = arv_get_n_devices();
    device_ids_.clear();
    for (unsigned index = 0; index < count; ++index)
    {
        if (const char* id = arv_get_device_id(index))
            device_ids_.emplace_back(id);
    }
}

std::vector<std::string> Aravis_context::device_ids() const
{
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return device_ids_;
}

void Aravis_context::enable_fake_interface()
{
    arv_enable_interface("Fake");
}

} // namespace keldo::ext::aravis
