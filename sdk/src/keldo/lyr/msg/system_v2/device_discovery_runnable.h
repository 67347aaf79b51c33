// One sweep of device discovery: every discoverer looks for devices on one of
// five workers, and every discoverer looks again at every device that any of
// them reported. The sweep ends when all looks have ended, or when its wait
// runs out, so that a discoverer that never returns cannot hold it for ever.
#pragma once

#include "keldo/lyr/msg/sys/lifetime_gate.h"
#include "keldo/res/discoverer.h"
#include "keldo/run/single_shot_runnable.h"
#include "keldo/util/bus/dummy_statistics_computer.h"
#include "keldo/util/bus/executor_message_scheduler.h"
#include "keldo/util/bus/message_bus.h"
#include "keldo/util/bus/simple_node_id_provider.h"
#include "keldo/util/exec/task_queue.h"

#include <boost/signals2/connection.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace keldo::lyr::msg::system_v2::pimpl
{

using Discoverer_table = std::map<std::string, std::shared_ptr<res::Discoverer>>;

struct Device_discovery_limits
{
    // A device reported by the n-th look again is looked at once more only
    // while n is below this; discoverers that keep answering each other's
    // devices would otherwise never finish.
    unsigned rediscovery_rounds = 3;
    // The longest a sweep waits for its discoverers; the ones still busy are
    // left behind and what they report later is dropped.
    std::chrono::milliseconds wait = std::chrono::seconds(30);
};

// A first look (no device) or a second look at a device.
struct Device_discovery_message
{
    std::shared_ptr<res::Discoverer> discoverer;
    res::Discoverer::Device_message device;
    // 0 for a first look; a rediscovery of what a look of round n reported is round n + 1.
    unsigned round = 0;
};

struct Device_discovery_message_type
{
    int operator()(const Device_discovery_message& message) const { return message.device ? 1 : 0; }
};

class Device_discovery_runnable : public run::Single_shot_runnable
{
  public:
    // Gets every valid device message, on the thread that reported it.
    using Device_collector = std::function<void(const res::Discoverer::Device_message&)>;

    // The table is the sweep's own copy. Without a shared pool throws keldo::Invalid_pointer.
    Device_discovery_runnable(Discoverer_table table, Device_collector collector,
                              Device_discovery_limits limits = Device_discovery_limits());
    // Waits for the looks that are running; a look that never returns holds it.
    ~Device_discovery_runnable() override;
    Device_discovery_runnable(const Device_discovery_runnable&) = delete;
    Device_discovery_runnable& operator=(const Device_discovery_runnable&) = delete;

    // No further look starts and the sweep body returns at once.
    void stop() override;

    // For a sweep left behind after its body returned: the workers that are
    // not in a look give their pool threads back now, the others when their
    // look returns. No look starts afterwards.
    void let_workers_go();

    // Looks that had not ended when the sweep body returned.
    std::size_t outstanding() const;
    bool gave_up() const;

  protected:
    void run() override { discover_all(); }
    virtual void discover_all();

  private:
    using Bus = util::bus::Message_bus<
        Device_discovery_message, int, Device_discovery_message_type, util::bus::Simple_node_id_provider,
        util::bus::Dummy_statistics_computer,
        util::bus::Executor_message_scheduler<util::bus::Node_id,
                                              util::exec::Fifo<util::bus::Node_id, util::bus::Node_id>, 5>>;

    // Counts the look and queues it; false when the sweep takes no more looks.
    bool post(Device_discovery_message message);
    void end_task();
    void on_discover(const Device_discovery_message& message);
    void on_rediscover(const Device_discovery_message& message);
    void collect(const res::Discoverer::Device_message& device, unsigned round);
    res::Discoverer::Collector collector_for(unsigned round);

    const Discoverer_table table_;
    const Device_collector device_collector_;
    const Device_discovery_limits limits_;

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t outstanding_ = 0;
    // Set by stop, at the end of the body and by the destructor: no look starts afterwards.
    bool closed_ = false;
    bool gave_up_ = false;
    // Reports that reach a collector after the runnable has gone do nothing.
    std::shared_ptr<sys::Lifetime_gate> collect_gate_ = std::make_shared<sys::Lifetime_gate>();

    std::unique_ptr<Bus> bus_;
    util::bus::Node_id sender_id_ = 0;
    boost::signals2::scoped_connection first_looks_;
    boost::signals2::scoped_connection second_looks_;
};

} // namespace keldo::lyr::msg::system_v2::pimpl
