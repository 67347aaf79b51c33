// The node "DEVICE_DISCOVERY_SERVICE": on DISCOVER_DEVICES it runs the
// discoverers of the loaded plugins and extensions and publishes every device
// they report as an event, between DEVICE_DISCOVERY_STARTED and
// DEVICE_DISCOVERY_STOPPED; the answer only confirms the request. What a
// sweep found is resent instead of sweeping again while it is younger than
// "v2-maximum-device-discovery-cache-age", and while a sweep runs.
#pragma once

#include "keldo/lyr/msg/sys/lifetime_gate.h"
#include "keldo/lyr/msg/sys/node.h"
#include "keldo/lyr/msg/system_v2/device_discovery_runnable.h"
#include "keldo/lyr/program_option.h"
#include "keldo/reader_writer_safe.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/program_options/variables_map.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace keldo::lyr::msg::system_v2::pimpl
{

// The current UTC time in whole seconds. A failing conversion throws
// std::runtime_error "could not convert calendar time to UTC time".
boost::posix_time::ptime utc_now_seconds();

class Device_discovery_node
{
  public:
    // The events service's publish operation.
    using Publisher = std::function<void(const sys::Message_handle&)>;
    using Discoverers = std::vector<std::shared_ptr<res::Discoverer>>;

    // What the extensions' discoverer factories offer, in extension order.
    // Without an extension manager throws keldo::Invalid_pointer.
    static Discoverers load_extension_discoverers();

    // Reads its option under "v2-", builds the discoverer table (extension
    // discoverers first, then the plugins') and joins the bus for
    // DISCOVER_DEVICES and LOAD_COMPONENTS. Without a component manager
    // throws keldo::Invalid_pointer.
    Device_discovery_node(std::shared_ptr<sys::Service_bus> bus,
                          const boost::program_options::variables_map& variables, Publisher publisher,
                          Discoverers extension_discoverers,
                          Device_discovery_limits limits = Device_discovery_limits());
    // Stops a running sweep and waits for it to end.
    ~Device_discovery_node();
    Device_discovery_node(const Device_discovery_node&) = delete;
    Device_discovery_node& operator=(const Device_discovery_node&) = delete;

    // Empties the table and fills it anew: the extension discoverers, then
    // new discoverers of every plugin; the first of a name wins. Waits while
    // a sweep runs.
    void rebuild_discoverer_table();
    // Resends what the running sweep found so far, or what the last one found
    // while it is fresh (when the cache may be used); otherwise starts a
    // sweep on the shared pool. Never waits for a sweep.
    void request_discovery(bool use_cache);
    // The layer's stop: sweeps still queued and sweeps asked for afterwards
    // start nothing, until sweeps are allowed again; a running sweep ends
    // as usual, so the service's exit waits for one sweep at most, never
    // for a queue of them.
    void refuse_sweeps();
    // The layer's start: requests sweep again.
    void allow_sweeps();

    const sys::Node& node() const { return node_; }
    boost::posix_time::time_duration maximum_cache_age() const { return maximum_cache_age_; }
    // Whether a sweep holds the sweep lock (until after DEVICE_DISCOVERY_STOPPED is published).
    bool sweep_running();
    // The names of the table, in order.
    std::vector<std::string> discoverer_names() const;

  private:
    struct Device_cache
    {
        // Minus infinity until a device is stored after a sweep began.
        boost::posix_time::ptime last_update{boost::posix_time::neg_infin};
        std::vector<res::Discoverer::Device_message> devices;
    };

    void handle_message(const sys::Message_ptr& message);
    // What a LOAD_COMPONENTS answer starts: the table rebuilt and a new
    // sweep. While a sweep runs, it is left to that sweep's end, so that no
    // pool thread waits for the sweep and any number of loads meanwhile
    // make one rebuild and one sweep.
    void reload_discoverers();
    void run_sweep();
    void store_device(const res::Discoverer::Device_message& device);
    void publish(const sys::Message_handle& message) const;
    void publish_type(int type) const;
    void resend(const std::vector<res::Discoverer::Device_message>& devices) const;

    Program_option<util::Positive_time_duration> cache_age_option_;
    Publisher publisher_;
    const Discoverers extension_discoverers_;
    const Device_discovery_limits limits_;

    mutable boost::shared_mutex table_mutex_;
    Discoverer_table table_;
    boost::posix_time::time_duration maximum_cache_age_ = boost::posix_time::seconds(1);

    std::mutex sweep_mutex_;
    std::shared_ptr<Reader_writer_safe<Device_cache>> cache_ =
        std::make_shared<Reader_writer_safe<Device_cache>>();

    std::mutex runnable_mutex_;
    std::shared_ptr<Device_discovery_runnable> current_runnable_;
    bool closing_ = false;
    // From a sweep's start until it has let the table go.
    bool sweeping_ = false;
    // A load met a running sweep: the sweep reloads when it ends.
    bool reload_pending_ = false;

    // Posted sweeps and late device reports reach the node only while it lives.
    std::shared_ptr<sys::Lifetime_gate> gate_ = std::make_shared<sys::Lifetime_gate>();
    // Declared last: it leaves the bus before anything else goes.
    sys::Node node_;
};

} // namespace keldo::lyr::msg::system_v2::pimpl
