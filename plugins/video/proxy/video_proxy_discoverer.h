// Turns every ONVIF media profile that the ONVIF extension's discoverer
// reports into a ready-made Video Proxy entry; searches nothing itself.
#pragma once

#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include <string>

namespace keldo::cmp::plg::video::proxy
{

// "keldo::cmp::plg::video::proxy::Video_proxy"
const std::string& video_proxy_type_name();

class Video_proxy_discoverer final : public res::Discoverer
{
  public:
    std::string name() const override;
    void discover(const Collector&) override {}
    void rediscover(const Device_message& devices, const Collector& collector) override;
};

class Video_proxy_discoverer_factory final : public res::Discoverer_factory
{
  public:
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override;
};

} // namespace keldo::cmp::plg::video::proxy
