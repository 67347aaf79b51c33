/*
 * Shares one camera system among all current holders and looks cameras up in it by serial number.
 * Holders get the context from instance(), and the last one to let go triggers the system's
 * release. Both lookups refresh the camera list first, so they follow cameras that come and go.
 */
#include "keldo/ext/flir/spinnaker/spinnaker_context.h"

#include <mutex>

namespace keldo::ext::flir::spinnaker
{

namespace
{

std::string serial_of(const api::Camera& camera)
{
    return camera.tl_device_value("DeviceSerialNumber");
}

} // namespace

Spinnaker_context::Spinnaker_context() : system_(api::System::get_instance()) {}

Spinnaker_context::~Spinnaker_context()
{
    try
    {
        system_->release_instance();
    }
    catch (const api::Exception&)
    {
    }
}

std::shared_ptr<Spinnaker_context> Spinnaker_context::instance()
{
    static std::mutex mutex;
    // Weak, so this static does not itself keep the system alive; once all holders are gone,
    // lock() yields null and a new context is made.
    static std::weak_ptr<Spinnaker_context> current;
    const std::lock_guard<std::mutex> lock(mutex);
    if (auto context = current.lock())
        return context;
    std::shared_ptr<Spinnaker_context> context(new Spinnaker_context());
    current = context;
    return context;
}

std::vector<std::string> Spinnaker_context::serial_numbers()
{
    const std::shared_lock<std::shared_mutex> lock(guard_);
    auto cameras = system_->get_cameras(true, true);
    std::vector<std::string> serials;
    for (std::size_t index = 0; index < cameras.get_size(); ++index)
        serials.push_back(serial_of(*cameras.get_by_index(index)));
    cameras.clear();
    return serials;
}

api::Camera_ptr Spinnaker_context::camera(const std::string& serial_number)
{
    auto cameras = system_->get_cameras(true, true);
    api::Camera_ptr found;
    // The loop does not stop at a match: with duplicate serials the last one wins.
    for (std::size_t index = 0; index < cameras.get_size(); ++index)
        if (serial_of(*cameras.get_by_index(index)) == serial_number)
            found = cameras.get_by_index(index);
    cameras.clear();
    return found;
}

} // namespace keldo::ext::flir::spinnaker
