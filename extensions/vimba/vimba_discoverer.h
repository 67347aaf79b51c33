// Discovery of the cameras that the Vimba system sees: one report per camera
// naming the Vimba grabber, with the grabber's properties and the camera's
// serial number as the one offered choice.
#pragma once

#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>
#include <vector>

namespace keldo::ext::vimba::api
{
class Camera;
}

namespace keldo::xtn::vimba
{

// "<name> (<serial>)"; a text that cannot be read stays empty.
std::string vimba_device_text(const ext::vimba::api::Camera& camera);

class Vimba_discoverer final : public res::Discoverer
{
  public:
    std::string name() const override;
    // The cameras in the system's list order, on the calling thread; a
    // failing listing reports nothing.
    void discover(const Collector& collector) override;
    void rediscover(const Device_message&, const Collector&) override {}
};

class Vimba_discoverer_factory final : public res::Discoverer_factory
{
  public:
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override;
    // Kept for the extension; the discoverer does not read it.
    void set_settings(const boost::property_tree::ptree& settings) { settings_ = settings; }

  private:
    boost::property_tree::ptree settings_;
};

} // namespace keldo::xtn::vimba
