// The Docker extension: the "Docker Block" component and the discoverer of
// the local Engine's images.
#pragma once

#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"
#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/extension.h"

#include <memory>
#include <optional>
#include <string>

namespace keldo::xtn::docker
{

class Docker_component_factory;
class Docker_discoverer_factory;

class Docker_extension final : public Extension,
                               public cap::po::Extension_with_program_options,
                               public cap::disco::Extension_with_discoverer_factory,
                               public cap::cmp::Extension_with_component_factory
{
  public:
    Docker_extension();
    ~Docker_extension() override;

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    // The extension has no settings.
    void set_settings(const boost::property_tree::ptree& settings) override;

    // "Docker extension", without options.
    boost::program_options::options_description options_description() override;
    std::optional<int> process(const boost::program_options::variables_map& variables) override;

    std::shared_ptr<res::Discoverer_factory> discoverer_factory() override;
    std::shared_ptr<cap::cmp::Extension_component_factory> component_factory() override;

  private:
    std::shared_ptr<Docker_discoverer_factory> discoverers_;
    std::shared_ptr<Docker_component_factory> components_;
};

} // namespace keldo::xtn::docker
