// Reports every attached joystick or gamepad as a QuickStick device entry
// with ready property values: its GUID, its buttons and default axis roles.
#pragma once

#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include <string>

namespace keldo::cmp::plg::joysticks::quickstick
{

// The default role of an axis, chosen from its SDL name.
int default_axis_role(const std::string& axis_name);

class Quick_stick_discoverer final : public res::Discoverer
{
  public:
    std::string name() const override;
    void discover(const Collector& collector) override;
    // A discovery runs to its end and has nothing to add afterwards.
    void rediscover(const Device_message&, const Collector&) override {}
};

class Quick_stick_discoverer_factory final : public res::Discoverer_factory
{
  public:
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override;
};

} // namespace keldo::cmp::plg::joysticks::quickstick
