/*
 * Keeps the subscriptions in two maps, by index and from address to index, which must always
 * change together. Creating, pulling, unsubscribing and posting each take the mutex and remove
 * expired subscriptions before doing their own work, so no lookup meets an expired entry. The
 * private helpers rely on the caller's lock and must not take it again, because the mutex is not
 * recursive.
 */
#include "keldo/ext/gsoap/onvif/service/impl/pull_point_subscription_manager.h"

#include "keldo/exception.h"
#include "keldo/ext/gsoap/onvif/service/impl/faults.h"

#include "soapH.h"

#include <ctime>

namespace keldo::ext::gsoap::onvif::service::impl
{

namespace
{
std::int64_t system_seconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}
} // namespace

// An empty clock is replaced by the system time, so clock_ can be called without a test; passing
// one lets the caller control expiry.
Pull_point_subscription_manager::Pull_point_subscription_manager(std::string base_address, Clock clock)
    : base_address_(std::move(base_address)), clock_(clock ? std::move(clock) : Clock(system_seconds)),
      drop_throttle_(boost::posix_time::seconds(10))
{
}

std::shared_ptr<const Pull_point_subscription>
Pull_point_subscription_manager::create_subscription(struct soap* soap)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t now = clock_();
    // Comes before the count, so that expired subscriptions neither use up places nor block their
    // indexes.
    remove_expired(now);
    if (subscriptions_.size() >= max_subscriptions)
    {
        faults::max_pull_points.respond(soap);
        return nullptr;
    }

    // The smallest index not in use: the first gap in the ascending keys.
    std::uint64_t index = 0;
    // With keys 0, 1 and 3, index goes to 2 and the loop stops at key 3; with 0, 1 and 2 it runs
    // through and leaves 3. An index freed by a removal is thus used again, and its address with
    // it.
    for (const auto& entry : subscriptions_)
    {
        if (entry.first != index)
            break;
        ++index;
    }

    auto subscription = std::make_shared<Pull_point_subscription>(Pull_point_subscription{
        data::wsa5::Endpoint_reference_type(base_address_ + "/Subscription?index=" + std::to_string(index)),
        now + termination_seconds,
        {},
        0});
    if (!subscriptions_.emplace(index, subscription).second)
        throw keldo::cntr::Map_insertion_failure();
    // If the address is already present, the first insertion is undone before throwing, so that
    // both maps still agree.
    if (!index_by_address_.emplace(subscription->reference.address, index).second)
    {
        subscriptions_.erase(index);
        throw keldo::cntr::Map_insertion_failure();
    }
    return subscription;
}

Pull_point_subscription_manager::Subscription_ptr
Pull_point_subscription_manager::find_subscription(struct soap* soap) const
{
    if (!soap->header || !soap->header->wsa5__To)
    {
        faults::wsa5_to_missing.respond(soap);
        return nullptr;
    }
    // The header must equal the issued address character for character.
    const auto found = index_by_address_.find(soap->header->wsa5__To);
    if (found == index_by_address_.end())
    {
        faults::invalid_pull_point_subscription.respond(soap);
        return nullptr;
    }
    // Cannot miss, since both maps are changed under the same lock.
    return subscriptions_.at(found->second);
}

bool Pull_point_subscription_manager::pull_messages(struct soap* soap, int message_limit,
                                                    _tev__PullMessagesResponse& response)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::int64_t now = clock_();
    remove_expired(now);
    const Subscription_ptr subscription = find_subscription(soap);
    if (!subscription)
        return false;

    // Renewed even when no event is delivered. A subscription ending at 87400 and pulled at 87399
    // now ends at 173799; pulled at 87400, it would already have been removed above.
    subscription->termination_time = now + termination_seconds;
    response.CurrentTime = static_cast<time_t>(now);
    response.TerminationTime = static_cast<time_t>(subscription->termination_time);
    auto& queue = subscription->queue;
    // Takes the earliest events first. A limit of 10 with 3 queued delivers 3 and leaves the queue
    // empty.
    for (int taken = 0; taken < message_limit && !queue.empty(); ++taken)
    {
        response.wsnt__NotificationMessage.push_back(queue.begin()->second->to_soap(soap));
        queue.erase(queue.begin());
    }
    return true;
}

bool Pull_point_subscription_manager::unsubscribe(struct soap* soap)
{
    std::lock_guard<std::mutex> lock(mutex_);
    remove_expired(clock_());
    const Subscription_ptr subscription = find_subscription(soap);
    if (!subscription)
        return false;
    remove(subscriptions_.find(index_by_address_.at(subscription->reference.address)));
    return true;
}

void Pull_point_subscription_manager::post(const std::shared_ptr<const Notification>& notification)
{
    std::lock_guard<std::mutex> lock(mutex_);
    remove_expired(clock_());
    // Events are ordered by their own time, not by arrival; one without a message takes the
    // current time.
    const std::int64_t time = notification->message ? notification->message->utc_time : clock_();
    for (auto& entry : subscriptions_)
    {
        Pull_point_subscription& subscription = *entry.second;
        // Room is made before inserting, so a queue of 1000 drops to 999 and returns to 1000, and
        // the new event is never the one dropped.
        if (subscription.queue.size() >= max_queued_events)
        {
            subscription.queue.erase(subscription.queue.begin());
            ++subscription.dropped;
            keldo::log::Log_record_header header(keldo::log::Severity::Debug);
            // One throttle serves all subscriptions, which is why the text carries the running
            // count of this one.
            keldo::log::apply_log_throttle(header, drop_throttle_);
            keldo::log::log_message(header, "Pull point subscription '" + subscription.reference.address +
                                                "': queue full, dropped the oldest event (" +
                                                std::to_string(subscription.dropped) + " dropped so far).");
        }
        // The copy shares topic and message; its subscription reference is
        // the subscription's own.
        subscription.queue.emplace(
            time, std::make_shared<const Notification>(
                      std::make_shared<const data::wsa5::Endpoint_reference_type>(subscription.reference),
                      notification->topic, notification->producer_reference, notification->message));
    }
}

std::size_t Pull_point_subscription_manager::subscription_count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return subscriptions_.size();
}

void Pull_point_subscription_manager::remove_expired(std::int64_t now)
{
    for (auto it = subscriptions_.begin(); it != subscriptions_.end();)
    {
        // Taken before the removal, which invalidates it but no other iterator of the map.
        auto next = std::next(it);
        if (it->second->termination_time <= now)
            remove(it);
        it = next;
    }
}

void Pull_point_subscription_manager::remove(std::map<std::uint64_t, Subscription_ptr>::iterator subscription)
{
    // The address is read through the iterator, so this must precede the erase that invalidates
    // it.
    index_by_address_.erase(subscription->second->reference.address);
    subscriptions_.erase(subscription);
}

} // namespace keldo::ext::gsoap::onvif::service::impl
