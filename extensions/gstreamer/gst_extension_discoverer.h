// The element discoverer: every element that the GStreamer registry can
// create, described as a device of the generic element component, and each
// of its pad templates as a device of the source or sink pad component, all
// in one DISCOVERED_DEVICE event; plugins named in "gst_blacklist.txt" are
// left out, and the result may be kept in "gst_discovery_cache.dat" (both in
// the program's per-user data directory).
#pragma once

#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace keldo::xtn::gstreamer
{

struct Discoverer_settings
{
    // Answer from the cache file when it parses, and write it after a walk.
    bool caching = false;
    // Remove the cache file before looking for it.
    bool delete_cache = false;
    // Progress lines: the plugins parsed, left out or failed.
    bool verbose = false;
    // Where the progress goes, with the walk's failures: the output of the
    // command-line option that asked for the walk. None: the log, a record
    // for each line (progress at Info, failures at Warning).
    std::ostream* progress = nullptr;
};

// The walks of the discoverers that one factory made. The host stops
// waiting for discoverers at its stop and leaves them looking, while the
// extension's code goes with the extension: so the extension ends them
// when it goes.
class Walk_control
{
  public:
    // Counts a walk in; false once ended.
    bool enter();
    void leave();
    bool ended() const;
    // No walk starts afterwards; the running ones leave at their next
    // element, without a result, and are waited for.
    void end();

  private:
    mutable std::mutex mutex_;
    std::condition_variable left_;
    std::size_t walks_ = 0;
    std::atomic<bool> ended_{false};
};

class Gst_extension_discoverer final : public keldo::res::Discoverer
{
  public:
    static const std::string discoverer_name; // "keldo::xtn::gstreamer::Gst_extension_discoverer"
    static const std::string element_type;    // "keldo::cmp::plg::gst::element::Gst_element"
    static const std::string src_pad_type;    // "keldo::cmp::plg::gst::pad::srcpad::Src_pad"
    static const std::string sink_pad_type;   // "keldo::cmp::plg::gst::pad::sinkpad::Sink_pad"

    // Without a control the walk always runs to its end.
    explicit Gst_extension_discoverer(Discoverer_settings settings,
                                      std::shared_ptr<Walk_control> control = nullptr)
        : settings_(settings), control_(std::move(control))
    {
    }

    std::string name() const override { return discoverer_name; }
    // Runs on the caller's thread and calls the collector at most once, with
    // the whole result. File-system failures on the cache or the blacklist
    // leave with their exception and no result.
    void discover(const Collector& collector) override;
    // The discoverer has nothing to add to a found device.
    void rediscover(const Device_message&, const Collector&) override {}

    const Discoverer_settings& settings() const { return settings_; }

  private:
    Discoverer_settings settings_;
    std::shared_ptr<Walk_control> control_;
};

class Gst_extension_discoverer_factory final : public keldo::res::Discoverer_factory
{
  public:
    // Ends the walks of its discoverers.
    ~Gst_extension_discoverer_factory() override;

    // One discoverer with the settings of this moment.
    std::vector<std::shared_ptr<keldo::res::Discoverer>> create_discoverers() override;

    Discoverer_settings settings;

  private:
    std::shared_ptr<Walk_control> control_ = std::make_shared<Walk_control>();
};

// The program's per-user data directory, which holds the blacklist and the cache.
std::filesystem::path discovery_folder();

} // namespace keldo::xtn::gstreamer
