#include "keldo/ext/flir/spinnaker/spinnaker_grabber.h"

namespace keldo::ext::flir::spinnaker
{

namespace
{
constexpr std::uint64_t grab_timeout_ms = 1000;
}

void Spinnaker_grabber::grab(api::Image_ptr& image)
{
    const auto camera = camera_->write();
    try
    {
        image = camera->camera()->get_next_image(grab_timeout_ms, 0);
    }
    catch (const std::exception&)
    {
    }
}

} // namespace keldo::ext::flir::spinnaker
