// Finds the cameras the Spinnaker system sees and offers each as a ready
// Spinnaker Grabber: its serial number and the grabber's five definitions.
#pragma once

#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::plg::flir::spinnaker
{

// "Flir spinnaker: <serial>\n"
std::string spinnaker_display_text(const std::string& serial_number);

class Spinnaker_grabber_discoverer : public res::Discoverer
{
  public:
    std::string name() const override;
    // One report per camera, in the system's list order, on the calling thread.
    void discover(const Collector& collector) override;
    // Adds nothing to a device.
    void rediscover(const Device_message&, const Collector&) override {}
};

class Spinnaker_grabber_discoverer_factory : public res::Discoverer_factory
{
  public:
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override;
};

} // namespace keldo::cmp::plg::flir::spinnaker
