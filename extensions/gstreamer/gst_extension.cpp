/*
 * Connects the GStreamer features to the host's extension interface. The constructor announces the
 * capabilities, and the getters hand out the two factories made there. process takes the parsed
 * options: inspection and discovery are finished on the spot and return a value, while otherwise
 * the options go to the runnable factory and no value is returned. That factory's create then
 * builds runnables by index from what configure recorded, so it yields null until configure has
 * run.
 */
#include "gst_extension.h"

#include "application_info_holder.h"
#include "gst_runnable_launch.h"
#include "gst_runnable_rtsp.h"
#include "inspection_printer.h"

#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

#include <boost/program_options.hpp>
#include <boost/property_tree/ptree.hpp>

#include <iostream>

namespace keldo::xtn::gstreamer
{
namespace po = boost::program_options;

namespace
{
// Both the declaration of the options and their lookup use these constants, so the two cannot
// drift apart.
const char* const inspect_option = "gst-inspect";
const char* const discover_option = "gst-discover";
const char* const rtsp_option = "gst-rtsp";
const char* const rtsp_port_option = "gst-rtsp-port";
const char* const launch_option = "gst-launch";
const char* const parallel_option = "gst-launch-parallel";

// Call it for an option that is present: as throws on the empty value that an absent one gives.
std::vector<std::string> texts(const po::variables_map& variables, const char* option)
{
    return variables[option].as<std::vector<std::string>>();
}
} // namespace

// The order of the blocks sets the indexes that create accepts. With gst-launch and
// gst-launch-parallel but no gst-rtsp, kinds_ becomes {1, 2}, so index 0 is the launch runnable
// and index 1 the parallel one.
void Gst_runnable_factory::configure(const po::variables_map& variables)
{
    if (variables.count(rtsp_option))
    {
        kinds_.push_back(rtsp_kind);
        rtsp_line_ = variables[rtsp_option].as<std::string>();
        // The port matters just together with gst-rtsp. Its option has a default, so a stored map
        // holds a value even when the user gave none.
        if (variables.count(rtsp_port_option))
            rtsp_port_ = variables[rtsp_port_option].as<std::uint32_t>();
    }
    if (variables.count(launch_option))
    {
        kinds_.push_back(launch_kind);
        for (auto& line : texts(variables, launch_option))
            launch_lines_.push_back(std::move(line));
    }
    if (variables.count(parallel_option))
    {
        kinds_.push_back(parallel_kind);
        for (auto& line : texts(variables, parallel_option))
            parallel_lines_.push_back(std::move(line));
    }
}

std::shared_ptr<cap::run::Extension_runnable> Gst_runnable_factory::create(std::uint32_t index)
{
    if (index >= kinds_.size())
        return nullptr;
    switch (kinds_[index])
    {
    case rtsp_kind:
        return std::make_shared<Gst_runnable_rtsp>(rtsp_line_.value_or(std::string()), rtsp_port_);
    case launch_kind:
        if (launch_lines_.empty())
            return nullptr;
        return std::make_shared<Gst_runnable_launch>(launch_lines_, std::string());
    case parallel_kind:
        if (parallel_lines_.empty())
            return nullptr;
        // The text numbers the parallel runnables of this factory: the first create gives "0", the
        // next "1". The plain launch passes an empty text instead.
        return std::make_shared<Gst_runnable_launch>(parallel_lines_, std::to_string(parallel_counter_++));
    default:
        return nullptr;
    }
}

Gst_extension::Gst_extension()
    : runnables_(std::make_shared<Gst_runnable_factory>()),
      discoverers_(std::make_shared<Gst_extension_discoverer_factory>())
{
    // Each name stands for one of the cap interfaces the class derives from; keep the two lists in
    // step.
    add_capability(cap::names::application_info());
    add_capability(cap::names::program_options());
    add_capability(cap::names::runnable_factory());
    add_capability(cap::names::discoverer_factory());
}

Gst_extension::~Gst_extension() = default;

void Gst_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Gst_extension::name() const
{
    return "keldo::xtn::gstreamer::Gst_extension";
}

void Gst_extension::set_settings(const boost::property_tree::ptree& settings)
{
    try
    {
        discoverers_->settings.caching = settings.get_optional<bool>("caching").value_or(false);
    }
    catch (const std::exception&)
    {
        // An unreadable tree leaves the setting as it is.
    }
}

// discovery_folder asks this object for the data directory, so it decides where the cache and the
// blacklist are looked for.
void Gst_extension::set_application_info(const std::shared_ptr<util::app::Application_info>& info)
{
    store_application_info(info);
}

po::options_description Gst_extension::options_description()
{
    // The numbers are the line width and the least width of the description column. multitoken
    // with zero_tokens lets an option stand alone or take several words; the launch options have
    // neither, so one occurrence takes one pipeline line and repeating the option adds more.
    po::options_description options("GStreamer extension", 80, 40);
    options.add_options()(inspect_option, po::value<std::vector<std::string>>()->multitoken()->zero_tokens(),
                          "Gstreamer inspection based on 'gst-inspect-1.0'.")(
        discover_option, po::value<std::vector<std::string>>()->multitoken()->zero_tokens(),
        "Delete cache and rediscover and parse gst elements")(rtsp_option, po::value<std::string>(),
                                                              "Start a block gstream-rtsp server session.")(
        rtsp_port_option, po::value<std::uint32_t>()->default_value(8554), "Gstream-rtsp server port.")(
        launch_option, po::value<std::vector<std::string>>(),
        "gst-launch is a option that builds and runs basic GStreamer pipelines.")(
        parallel_option, po::value<std::vector<std::string>>(),
        "gst-launch-parallel is a option that builds and runs basic GStreamer pipelines.");
    return options;
}

std::optional<int> Gst_extension::process(const po::variables_map& variables)
{
    if (variables.count(inspect_option))
    {
        Inspection_printer::print_registry(std::cout, texts(variables, inspect_option));
        std::cout << std::endl;
        return 0;
    }
    if (variables.count(discover_option))
    {
        // These settings are separate from those of discoverers_. With both flags on, the old
        // cache file is deleted, which forces a walk, and the result is written as the new one.
        // The collector ignores the message, so the file and the printed progress are what
        // remains.
        Discoverer_settings settings;
        settings.caching = settings.delete_cache = settings.verbose = true;
        settings.progress = &std::cout;
        Gst_extension_discoverer(settings).discover([](const res::Discoverer::Device_message&) {});
        return 0;
    }
    runnables_->configure(variables);
    return std::nullopt;
}

std::shared_ptr<cap::run::Extension_runnable_factory> Gst_extension::runnable_factory()
{
    return runnables_;
}

std::shared_ptr<res::Discoverer_factory> Gst_extension::discoverer_factory()
{
    return discoverers_;
}

} // namespace keldo::xtn::gstreamer

KELDO_EXTENSION(keldo::xtn::gstreamer::Gst_extension)
