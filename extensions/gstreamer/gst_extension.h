// The GStreamer extension: the options gst-inspect (registry printout) and
// gst-discover (a forced rediscovery), the runnables of gst-launch,
// gst-launch-parallel and gst-rtsp, and the element discoverer with its
// cache switched by the setting "caching".
#pragma once

#include "gst_extension_discoverer.h"

#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/run/extension_runnable.h"
#include "keldo/xtn/cap/st/app/extension_with_application_info.h"
#include "keldo/xtn/extension.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::xtn::gstreamer
{

class Gst_runnable_factory final : public cap::run::Extension_runnable_factory
{
  public:
    static constexpr std::int32_t rtsp_kind = 0, launch_kind = 1, parallel_kind = 2;

    // Records the runnables that the option values ask for: the RTSP server,
    // the launch lines, the parallel launch lines, at most one of each.
    void configure(const boost::program_options::variables_map& variables);

    std::shared_ptr<cap::run::Extension_runnable> create(std::uint32_t index) override;
    std::uint32_t count() const override { return static_cast<std::uint32_t>(kinds_.size()); }

    const std::vector<std::int32_t>& kinds() const { return kinds_; }
    const std::vector<std::string>& launch_lines() const { return launch_lines_; }
    const std::vector<std::string>& parallel_launch_lines() const { return parallel_lines_; }
    std::uint32_t rtsp_port() const { return rtsp_port_; }

  private:
    std::optional<std::string> rtsp_line_;
    std::uint32_t rtsp_port_ = 8554;
    std::uint32_t parallel_counter_ = 0;
    std::vector<std::string> launch_lines_;
    std::vector<std::string> parallel_lines_;
    std::vector<std::int32_t> kinds_;
};

class Gst_extension final : public Extension,
                            public cap::st::app::Extension_with_application_info,
                            public cap::po::Extension_with_program_options,
                            public cap::run::Extension_with_runnable_factory,
                            public cap::disco::Extension_with_discoverer_factory
{
  public:
    Gst_extension();
    ~Gst_extension() override;

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    // Takes "caching"; missing or unreadable is false.
    void set_settings(const boost::property_tree::ptree& settings) override;

    void set_application_info(const std::shared_ptr<util::app::Application_info>& info) override;

    boost::program_options::options_description options_description() override;
    // gst-inspect prints and ends with 0; otherwise gst-discover rediscovers
    // and ends with 0; otherwise the runnables are recorded.
    std::optional<int> process(const boost::program_options::variables_map& variables) override;

    std::shared_ptr<cap::run::Extension_runnable_factory> runnable_factory() override;
    std::shared_ptr<res::Discoverer_factory> discoverer_factory() override;

  private:
    std::shared_ptr<Gst_runnable_factory> runnables_;
    std::shared_ptr<Gst_extension_discoverer_factory> discoverers_;
};

} // namespace keldo::xtn::gstreamer
