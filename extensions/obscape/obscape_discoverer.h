// Lists the stations that the stored credentials give access to: one device
// per station, its camera, with the station id, camera id, user name and key
// that an Obscape component is made from.
#pragma once

#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>
#include <vector>

namespace keldo::res
{
class Credentials_manager_subject;
}

namespace keldo::xtn::obscape
{

// The module's credentials subject: the host's once handed over (a null one
// throws keldo::Invalid_pointer and changes nothing), else the process's own.
void set_credentials_manager_subject(const std::shared_ptr<res::Credentials_manager_subject>& subject);
std::shared_ptr<res::Credentials_manager_subject> credentials_manager_subject();

class Obscape_discoverer final : public res::Discoverer
{
  public:
    std::string name() const override;
    void discover(const Collector& collector) override;
    void rediscover(const Device_message&, const Collector&) override {}
};

class Obscape_discoverer_factory final : public res::Discoverer_factory
{
  public:
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override;

    void set_settings(boost::property_tree::ptree settings) { settings_ = std::move(settings); }

  private:
    // Kept as handed over; the service settings are read by the extension.
    boost::property_tree::ptree settings_;
};

} // namespace keldo::xtn::obscape
