// Proposes one ready-made Quick ONVIF Client for every media profile that the
// ONVIF extension's discoverer reports; searches nothing itself.
#pragma once

#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::plg::onvif::client::quick
{

// "keldo::cmp::plg::onvif::client::quick::Quick_onvif_client"
const std::string& quick_onvif_client_type_name();

class Quick_onvif_client_discoverer final : public res::Discoverer
{
  public:
    std::string name() const override;
    void discover(const Collector&) override {}
    void rediscover(const Device_message& devices, const Collector& collector) override;
};

class Quick_onvif_client_discoverer_factory final : public res::Discoverer_factory
{
  public:
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override;
};

} // namespace keldo::cmp::plg::onvif::client::quick
