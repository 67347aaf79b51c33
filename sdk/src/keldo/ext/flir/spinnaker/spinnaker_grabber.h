// The image source of the Spinnaker grabber component: waits for the next
// image of a shared camera.
#pragma once

#include "keldo/ext/flir/spinnaker/spinnaker_camera.h"

#include <memory>

namespace keldo::ext::flir::spinnaker
{

class Spinnaker_grabber
{
  public:
    explicit Spinnaker_grabber(std::shared_ptr<Spinnaker_camera_safe> camera) : camera_(std::move(camera)) {}

    // Waits up to 1000 ms under the camera's exclusive lock; a time-out or
    // failure leaves the image as it was and is not reported.
    void grab(api::Image_ptr& image);

  private:
    std::shared_ptr<Spinnaker_camera_safe> camera_;
};

} // namespace keldo::ext::flir::spinnaker
