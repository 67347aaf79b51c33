// The control extension: gives RPC clients of the service a pipeline control
// runnable (start, stop and set the pipeline from pipeline files) and a file
// access runnable (read and write the files its settings list).
#pragma once

#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/run/extension_runnable.h"
#include "keldo/xtn/cap/st/app/extension_with_application_info.h"
#include "keldo/xtn/extension.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keldo::xtn::control
{

class Control_runnable_factory final : public cap::run::Extension_runnable_factory
{
  public:
    // Index 0 the pipeline control runnable, 1 the file access runnable.
    std::shared_ptr<cap::run::Extension_runnable> create(std::uint32_t index) override;
    std::uint32_t count() const override { return 2; }

    void set_settings(const boost::property_tree::ptree& settings) { settings_ = settings; }
    // The service's control endpoint with "localhost" for "*", and the user
    // data folder as a pipeline location. Without application info throws
    // keldo::Invalid_pointer.
    void process_options(const boost::program_options::variables_map& variables,
                         const std::shared_ptr<util::app::Application_info>& info);

    const std::string& endpoint() const { return endpoint_; }

  private:
    std::string endpoint_ = "tcp://localhost:12345";
    std::vector<std::string> pipeline_directories_;
    boost::property_tree::ptree settings_;
};

class Control_extension final : public Extension,
                                public cap::st::app::Extension_with_application_info,
                                public cap::po::Extension_with_program_options,
                                public cap::run::Extension_with_runnable_factory
{
  public:
    Control_extension();

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    void set_settings(const boost::property_tree::ptree& settings) override;

    void set_application_info(const std::shared_ptr<util::app::Application_info>& info) override;

    // "Control extension", without options.
    boost::program_options::options_description options_description() override;
    std::optional<int> process(const boost::program_options::variables_map& variables) override;

    std::shared_ptr<cap::run::Extension_runnable_factory> runnable_factory() override;

  private:
    std::shared_ptr<util::app::Application_info> application_info_;
    std::shared_ptr<Control_runnable_factory> factory_;
};

} // namespace keldo::xtn::control
