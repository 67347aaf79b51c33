// The Batch extension: batch processing of recording folders, as modes of the
// program's command line (run a job, queue it on a service, list its files)
// and as the Batch runnable of a running service.
#pragma once

#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/run/extension_runnable.h"
#include "keldo/xtn/cap/st/app/extension_with_application_info.h"
#include "keldo/xtn/extension.h"

#include <memory>
#include <string>

namespace keldo::xtn::batch
{

class Batch_runnable_factory final : public cap::run::Extension_runnable_factory
{
  public:
    std::shared_ptr<cap::run::Extension_runnable> create(std::uint32_t index) override;
    std::uint32_t count() const override { return 1; }

    // The service's own control endpoint, "*" made "localhost"; unchanged
    // without "v2-ser-net-url".
    void configure(const boost::program_options::variables_map& variables);
    const std::string& server_endpoint() const { return server_endpoint_; }

  private:
    std::string server_endpoint_;
};

class Batch_extension final : public Extension,
                              public cap::st::app::Extension_with_application_info,
                              public cap::po::Extension_with_program_options,
                              public cap::run::Extension_with_runnable_factory
{
  public:
    Batch_extension();

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    void set_settings(const boost::property_tree::ptree& settings) override;
    void set_application_info(const std::shared_ptr<util::app::Application_info>& info) override;
    boost::program_options::options_description options_description() override;
    std::optional<int> process(const boost::program_options::variables_map& variables) override;
    std::shared_ptr<cap::run::Extension_runnable_factory> runnable_factory() override;

  private:
    std::shared_ptr<Batch_runnable_factory> factory_;
};

} // namespace keldo::xtn::batch
