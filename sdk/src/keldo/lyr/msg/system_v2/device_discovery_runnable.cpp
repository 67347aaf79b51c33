/*
 * Turns a sweep into messages on a private bus, where the message type, 0 or 1, picks the
 * first-look or second-look handler. Each handler gives its discoverer a collector, which passes
 * valid devices to the owner and posts further looks back to the same bus. The sweep body waits on
 * a count of the looks posted but not yet ended. One mutex guards that count and the closed flag,
 * and once the flag is set no post succeeds.
 */
#include "keldo/lyr/msg/system_v2/device_discovery_runnable.h"

#include "keldo/cmp/discovered_device.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <exception>
#include <utility>

namespace keldo::lyr::msg::system_v2::pimpl
{

Device_discovery_runnable::Device_discovery_runnable(Discoverer_table table, Device_collector collector,
                                                     Device_discovery_limits limits)
    : table_(std::move(table)), device_collector_(std::move(collector)), limits_(limits),
      bus_(std::make_unique<Bus>())
{
    // The looks run on the bus's own workers and reach this object only while
    // the bus lives; the destructor takes the bus down first.
    auto first = bus_->add_receiver([this](const Device_discovery_message& m) { on_discover(m); });
    auto second = bus_->add_receiver([this](const Device_discovery_message& m) { on_rediscover(m); });
    first_looks_ = std::move(first.first);
    second_looks_ = std::move(second.first);
    sender_id_ = bus_->node_id_provider().next();
    bus_->lock();
    // The route numbers match Device_discovery_message_type: 0 for a message without a device, 1
    // for one with a device.
    bus_->add_route(first.second, 0);
    bus_->add_route(second.second, 1);
    bus_->unlock();
}

Device_discovery_runnable::~Device_discovery_runnable()
{
    collect_gate_->close();
    {
        // The flag is set under the mutex because post tests it there before it touches the bus.
        // The mutex is let go before the bus is reset: the reset waits for running looks, and
        // those need the mutex in end_task, so holding it would deadlock.
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    bus_.reset();
}

void Device_discovery_runnable::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    // Wakes discover_all, whose wait also ends on the closed flag, so it need not sit out the
    // limit.
    idle_.notify_all();
    Single_shot_runnable::stop();
}

void Device_discovery_runnable::let_workers_go()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    bus_->message_scheduler().let_workers_go();
}

std::size_t Device_discovery_runnable::outstanding() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return outstanding_;
}

bool Device_discovery_runnable::gave_up() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return gave_up_;
}

void Device_discovery_runnable::discover_all()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        outstanding_ = 0;
    }
    for (const auto& entry : table_)
        post(Device_discovery_message{entry.second, nullptr, 0});

    std::unique_lock<std::mutex> lock(mutex_);
    // With an empty table the count is already 0 and the wait returns at once. The count may touch
    // 0 while the loop above is still posting, which does no harm because the predicate is only
    // tested after the loop.
    const bool ended = idle_.wait_for(lock, limits_.wait, [this] { return outstanding_ == 0 || closed_; });
    if (!ended)
    {
        gave_up_ = true;
        KELDO_LOG(Warning, format("Device discovery: gave up waiting for %s discoverer tasks.",
                                  std::to_string(outstanding_)));
    }
    // Set after a normal end too, so a collector that a discoverer kept delivers nothing once the
    // body has returned.
    closed_ = true;
}

bool Device_discovery_runnable::post(Device_discovery_message message)
{
    // The send stays under the lock, so the destructor cannot take the bus
    // away in between; queueing runs nothing in this thread.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || !is_running())
        return false;
    ++outstanding_;
    const int type = Device_discovery_message_type()(message);
    if (bus_->send(type, message, sender_id_) == 0)
    {
        // No handler will call end_task for a look that was not sent, so its count is taken back;
        // otherwise discover_all would wait for it until the limit.
        --outstanding_;
        if (outstanding_ == 0)
            idle_.notify_all();
        return false;
    }
    return true;
}

void Device_discovery_runnable::end_task()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The count is unsigned, so the test keeps it from wrapping below 0.
    if (outstanding_ > 0)
        --outstanding_;
    if (outstanding_ == 0)
        idle_.notify_all();
}

void Device_discovery_runnable::on_discover(const Device_discovery_message& message)
{
    try
    {
        message.discoverer->discover(collector_for(message.round));
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, format("Error while discovering devices: %s", e.what()));
    }
    // Runs after a caught exception as well, so a failing discoverer does not hold up the sweep.
    // Looks posted by reports made during discover are already counted here, so the count cannot
    // reach 0 between a look and its follow-ups.
    end_task();
}

void Device_discovery_runnable::on_rediscover(const Device_discovery_message& message)
{
    try
    {
        message.discoverer->rediscover(message.device, collector_for(message.round));
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, format("Error while rediscovering devices: %s", e.what()));
    }
    end_task();
}

res::Discoverer::Collector Device_discovery_runnable::collector_for(unsigned round)
{
    // Discoverers may keep the collector and call it later from threads of
    // their own; the gate makes such late calls harmless.
    return [this, gate = collect_gate_, round](const res::Discoverer::Device_message& device)
    { gate->run([&] { collect(device, round); }); };
}

void Device_discovery_runnable::collect(const res::Discoverer::Device_message& device, unsigned round)
{
    if (!device)
        return;
    {
        // The lock covers only the test, since post takes the same non-recursive mutex further
        // down.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (closed_)
            return;
    }
    bool valid = false;
    {
        const auto control = device->read();
        valid = cmp::has_discovered_device(*control);
    }
    if (valid && device_collector_)
        device_collector_(device);
    // With the default limit of 3, a device from a first look (round 0) is looked at in round 1,
    // and reports from there lead to rounds 2 and 3. A report from round 3 still reaches the
    // device collector but posts nothing.
    if (round >= limits_.rediscovery_rounds)
        return;
    for (const auto& entry : table_)
        post(Device_discovery_message{entry.second, device, round + 1});
}

} // namespace keldo::lyr::msg::system_v2::pimpl
