// Offers every tagged image of the local Docker Engine (localhost, port 2375,
// plain HTTP) as a ready-made "Docker Block" configuration.
#pragma once

#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include <memory>
#include <string>
#include <vector>

namespace keldo::xtn::docker
{

class Docker_discoverer final : public res::Discoverer
{
  public:
    std::string name() const override;
    // One device per image tag, in image and tag order. An image entry
    // without "RepoTags" ends the pass with
    // boost::property_tree::ptree_bad_path.
    void discover(const Collector& collector) override;
    void rediscover(const Device_message&, const Collector&) override {}
};

class Docker_discoverer_factory final : public res::Discoverer_factory
{
  public:
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override;
};

} // namespace keldo::xtn::docker
