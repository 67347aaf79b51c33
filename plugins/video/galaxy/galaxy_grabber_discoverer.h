// Lists the connected Galaxy cameras as devices for the Galaxy Grabber and
// saves a configuration snapshot of each for slave grabbers.
#pragma once

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include <string>

namespace keldo::cmp::plg::video::galaxy
{

// The choices with the entry of that serial number shown as "No Master".
prop::Text_property_definition_record::Choices
master_serial_number_choices(const prop::Text_property_definition_record::Choices& choices,
                             const std::string& serial_number);

class Galaxy_grabber_discoverer final : public res::Discoverer
{
  public:
    std::string name() const override;
    void discover(const Collector& collector) override;
    void rediscover(const Device_message&, const Collector&) override {}
};

class Galaxy_grabber_discoverer_factory final : public res::Discoverer_factory
{
  public:
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override;
};

} // namespace keldo::cmp::plg::video::galaxy
