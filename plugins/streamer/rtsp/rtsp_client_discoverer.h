// Turns every ONVIF media profile that the ONVIF extension's discoverer
// reports into a ready-made RTSP Client entry; searches nothing itself.
#pragma once

#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include <string>

namespace keldo::cmp::plg::streamer::rtsp
{

class Rtsp_client_discoverer final : public res::Discoverer
{
  public:
    // "keldo::cmp::plg::streamer::rtsp::::Rtsp_client_discoverer", as
    // clients know it (four colons before the class name).
    std::string name() const override;
    void discover(const Collector&) override {}
    void rediscover(const Device_message& devices, const Collector& collector) override;
};

class Rtsp_client_discoverer_factory final : public res::Discoverer_factory
{
  public:
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override;
};

} // namespace keldo::cmp::plg::streamer::rtsp
