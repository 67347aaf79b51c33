// The pull-point subscriptions of one ONVIF server and their event queues:
// the events service creates, pulls and removes subscriptions, the device IO
// service posts every event to all of them.
//
// What one client can make the server hold is bounded: a subscription ends
// at its termination time (now + 86400 s, renewed by every pull, as the
// answers report), expired ones are removed whenever the manager runs, a
// queue holds at most 1000 events (the oldest go first) and at most 64
// subscriptions exist at once.
#pragma once

#include "keldo/ext/gsoap/onvif/data/wsnt/notification.h"
#include "keldo/log/log_throttle.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class _tev__PullMessagesResponse;
struct soap;

namespace keldo::ext::gsoap::onvif::service::impl
{

using Notification = data::wsnt::Notification_message_holder_type;

struct Pull_point_subscription
{
    data::wsa5::Endpoint_reference_type reference;
    // Seconds since 1970.
    std::int64_t termination_time;
    // By the events' UTC times; equal times in arrival order.
    std::multimap<std::int64_t, std::shared_ptr<const Notification>> queue;
    // Events dropped because the queue was full.
    std::uint64_t dropped = 0;
};

class Pull_point_subscription_manager
{
  public:
    // Seconds since 1970.
    using Clock = std::function<std::int64_t()>;

    static constexpr std::int64_t termination_seconds = 86400;
    static constexpr std::size_t max_subscriptions = 64;
    static constexpr std::size_t max_queued_events = 1000;

    // base_address: the events service address, which subscription addresses
    // extend by "/Subscription?index=<n>".
    explicit Pull_point_subscription_manager(std::string base_address, Clock clock = nullptr);

    // A new subscription under the smallest free index; with 64 in place,
    // none, after the receiver fault "ter:CapabilityViolated" /
    // "ter:MaxPullPoints".
    std::shared_ptr<const Pull_point_subscription> create_subscription(struct soap* soap);
    // Moves up to message_limit of the queued events of the subscription that
    // the request's To header names into the response (at once, whatever the
    // request's time-out); false after a fault.
    bool pull_messages(struct soap* soap, int message_limit, _tev__PullMessagesResponse& response);
    // Removes the subscription that the To header names; false after a fault.
    bool unsubscribe(struct soap* soap);
    // Queues the notification for every subscription.
    void post(const std::shared_ptr<const Notification>& notification);

    std::size_t subscription_count() const;
    const std::string& base_address() const { return base_address_; }
    std::int64_t now() const { return clock_(); }

  private:
    using Subscription_ptr = std::shared_ptr<Pull_point_subscription>;

    // Under the lock.
    Subscription_ptr find_subscription(struct soap* soap) const;
    void remove_expired(std::int64_t now);
    void remove(std::map<std::uint64_t, Subscription_ptr>::iterator subscription);

    mutable std::mutex mutex_;
    std::string base_address_;
    Clock clock_;
    std::map<std::uint64_t, Subscription_ptr> subscriptions_;
    std::map<std::string, std::uint64_t> index_by_address_;
    keldo::log::Log_throttle drop_throttle_;
};

} // namespace keldo::ext::gsoap::onvif::service::impl
