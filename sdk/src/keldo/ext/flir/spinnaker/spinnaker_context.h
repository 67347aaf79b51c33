// The one camera system of the process, shared by every Spinnaker grabber
// and discoverer: it lists the serial numbers of the visible cameras and
// hands out a camera by serial number. Released when its last holder goes.
#pragma once

#include "keldo/ext/flir/spinnaker/api/spinnaker_api.h"

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace keldo::ext::flir::spinnaker
{

class Spinnaker_context
{
  public:
    // The living context, or a new one (and with it a new system instance).
    static std::shared_ptr<Spinnaker_context> instance();

    // In the system's list order.
    std::vector<std::string> serial_numbers();
    // The camera with that serial number; empty when none has it.
    api::Camera_ptr camera(const std::string& serial_number);

    ~Spinnaker_context();
    Spinnaker_context(const Spinnaker_context&) = delete;
    Spinnaker_context& operator=(const Spinnaker_context&) = delete;

  private:
    Spinnaker_context();

    std::shared_mutex guard_;
    api::System_ptr system_;
};

} // namespace keldo::ext::flir::spinnaker
