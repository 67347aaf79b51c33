// The GStreamer extension's element discovery over the whole registry of
// this machine, next to "gst-inspect-1.0 -a" over the same registry (a
// process that loads every plugin and describes every element), and a
// discovery answered from the cache file next to the full walk. Targets: the
// walk at most 1.5 times gst-inspect's time; the cached answer at most 1/20
// of the walk. Each figure is the median of three runs.
#include "gst_extension_discoverer.h"

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/util/app/application_info.h"

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using keldo::xtn::gstreamer::Discoverer_settings;
using keldo::xtn::gstreamer::Gst_extension_discoverer;

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(const std::function<void()>& work)
{
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i)
        runs.push_back(seconds(work));
    std::sort(runs.begin(), runs.end());
    return runs[1];
}

// The time until the result is handed over; the caller releases it later,
// outside the measured time (for both kinds of run).
keldo::res::Discoverer::Device_message discover(const Discoverer_settings& settings)
{
    keldo::res::Discoverer::Device_message result;
    Gst_extension_discoverer(settings).discover([&](const keldo::res::Discoverer::Device_message& message)
                                                { result = message; });
    return result;
}

double median_discovery(const Discoverer_settings& settings, std::size_t& devices)
{
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto result = discover(settings);
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const auto read = result->read();
        devices = read->events_size()
                      ? static_cast<std::size_t>(read->events(0).discovereddeviceevent().devices_size())
                      : 0;
    }
    std::sort(runs.begin(), runs.end());
    return runs[1];
}

} // namespace

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    const auto folder =
        std::filesystem::temp_directory_path() / ("keldo-bench-discovery-" + std::to_string(::getpid()));
    ::setenv("APPDATA", folder.string().c_str(), 1);
    const auto info = keldo::util::app::Application_info::instance();
    std::filesystem::create_directories(info->data_directory());

    // The reference first: it also brings the plugin files into the page cache.
    const double inspect = median(
        []
        {
            if (std::system("gst-inspect-1.0 -a > /dev/null 2>&1") != 0)
                std::fprintf(stderr, "gst-inspect-1.0 -a failed\n");
        });
    std::size_t devices = 0;
    const double walk = median_discovery({}, devices);
    Discoverer_settings caching;
    caching.caching = true;
    discover(caching); // writes the file
    std::size_t cached_devices = 0;
    const double cached = median_discovery(caching, cached_devices);
    if (cached_devices != devices)
        std::fprintf(stderr, "the cache gave %zu devices, the walk %zu\n", cached_devices, devices);

    std::printf("gst-inspect-1.0 -a: %.3f s; full discovery: %.3f s (%zu devices); "
                "ratio %.2f (target at most 1.5)\n",
                inspect, walk, devices, walk / inspect);
    std::printf("cached discovery: %.4f s; ratio to the full discovery %.4f (target at most 0.05)\n", cached,
                cached / walk);
    std::filesystem::remove_all(folder);
    return 0;
}
