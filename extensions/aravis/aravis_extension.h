// The Aravis extension: GenICam cameras (USB3/GigE Vision) through Aravis as
// pipeline components, discovered devices and command-line tools.
#pragma once

#include "aravis_component.h"
#include "aravis_discoverer.h"
#include "aravis_options.h"

#include "keldo/ext/aravis/aravis_context.h"
#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"
#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/run/extension_runnable.h"
#include "keldo/xtn/extension.h"

#include <memory>
#include <string>

namespace keldo::xtn::aravis
{

// A blocking runnable that does nothing; the host starts and stops it.
class Aravis_runnable final : public cap::run::Extension_runnable
{
  public:
    int type() const override { return 0; }
    void start() override {}
    void stop() override {}
};

class Aravis_runnable_factory final : public cap::run::Extension_runnable_factory
{
  public:
    std::shared_ptr<cap::run::Extension_runnable> create(std::uint32_t index) override;
    std::uint32_t count() const override { return 1; }
};

class Aravis_extension final : public Extension,
                               public cap::po::Extension_with_program_options,
                               public cap::run::Extension_with_runnable_factory,
                               public cap::disco::Extension_with_discoverer_factory,
                               public cap::cmp::Extension_with_component_factory
{
  public:
    Aravis_extension();
    ~Aravis_extension() override;

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    void set_settings(const boost::property_tree::ptree& settings) override;

    boost::program_options::options_description options_description() override;
    std::optional<int> process(const boost::program_options::variables_map& variables) override;
    std::shared_ptr<cap::run::Extension_runnable_factory> runnable_factory() override;
    std::shared_ptr<res::Discoverer_factory> discoverer_factory() override;
    std::shared_ptr<cap::cmp::Extension_component_factory> component_factory() override;

  private:
    // Released in the reverse order: factories, then the context (the
    // extension's hold on Aravis), then the options.
    std::shared_ptr<Aravis_options> options_;
    std::shared_ptr<ext::aravis::Aravis_context> context_;
    std::shared_ptr<Aravis_runnable_factory> runnables_;
    std::shared_ptr<Aravis_discoverer_factory> discoverers_;
    std::shared_ptr<Aravis_component_factory> components_;
};

} // namespace keldo::xtn::aravis
