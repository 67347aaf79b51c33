// A plugin whose components need large libraries (codecs, vision, device
// layers) keeps that code in a back-end library beside its plugin file, so
// that loading the plugin to offer its components maps only the plugin
// itself: the back-end and the libraries it needs are mapped when the first
// component or discoverer of that plugin is made.
//
// The back-end of ".../keldo_cmp_plg_<name>.so" is ".../keldo_cmp_plg_<name>.backend"
// (not a ".so" file, so the plugin search never tries it as a plugin). It is
// opened once per process and stays loaded until the process ends: objects
// that its code made may be held anywhere, long after the plugin that made
// them is let go, so its code is never unmapped under them.
#pragma once

#include "keldo/exception.h"
#include "keldo/res/discoverer.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace keldo::cmp::plg
{

// Default visibility: plugins built with hidden visibility catch it.
#pragma GCC visibility push(default)
KELDO_OPEN_EXCEPTION(Plugin_backend_error, Exception, "keldo::cmp::plg");
#pragma GCC visibility pop

// The back-end file of the library that holds `address` (any function or
// object of that library).
std::filesystem::path plugin_backend_path(const void* address);

// The function `name` of the back-end beside the library that holds
// `address`; the back-end is opened on the first call (under the process's
// library load lock). Throws Plugin_backend_error, naming the file and the
// loader's reason, when the back-end cannot be opened or lacks the function.
void* plugin_backend_function(const void* address, const char* name);

// Stands for one discoverer of a plugin's back-end: the service keeps its
// discoverers by name from its start, so the name is known at once, and the
// back-end's discoverer is made (and the back-end opened) by the first
// discover or rediscover, which are then passed on to it.
class Backend_discoverer final : public res::Discoverer
{
  public:
    // `make` returns the back-end's discoverer of the name.
    Backend_discoverer(std::string name, std::function<std::shared_ptr<res::Discoverer>()> make);

    std::string name() const override { return name_; }
    void discover(const Collector& collector) override;
    void rediscover(const Device_message& device, const Collector& collector) override;

  private:
    res::Discoverer& target();

    const std::string name_;
    std::function<std::shared_ptr<res::Discoverer>()> make_;
    std::mutex mutex_;
    std::shared_ptr<res::Discoverer> target_;
};

} // namespace keldo::cmp::plg
