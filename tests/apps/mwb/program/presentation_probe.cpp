/*
 * Reads the state of a presentation layer for the tests. The clock and the playback sources are
 * asked of the layer at each call, and a missing one gives false or zero. A log watch works the
 * other way: it holds the router found at construction, and its slot filters messages by type and
 * header and stores the content under the mutex that last() takes too.
 */
#include "presentation_probe.h"

#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/message.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/lyr/prs/playback_manager.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/util/bus/delivery.h"

#include <mutex>
#include <utility>

namespace keldo::test
{

namespace prs = keldo::lyr::prs;

bool read_clock(const prs::Prs_layer& layer, Clock_reading& reading)
{
    const auto clock = layer.clock();
    if (!clock)
        return false;
    const auto current = clock->current();
    reading.ticks = current.ticks;
    reading.speed_numerator = current.speed_numerator;
    reading.speed_denominator = current.speed_denominator;
    return true;
}

std::size_t sources_with_categories(const prs::Prs_layer& layer)
{
    const auto playback = layer.playback_manager();
    return playback ? playback->categories().size() : 0;
}

struct Layer_log_watch::State
{
    std::string header;
    std::shared_ptr<prs::msg::Message_router> router;
    prs::msg::Message_router::Connection connection;
    mutable std::mutex mutex;
    std::string last;
};

Layer_log_watch::Layer_log_watch(const prs::Prs_layer& layer, std::string header)
    : state_(std::make_shared<State>())
{
    state_->header = std::move(header);
    state_->router = layer.router();
    if (!state_->router)
        return;
    // The slot holds the state weakly: the state owns the router, so a strong pointer in the
    // router's slot would close a cycle.
    prs::msg::Message_router::Slot slot(
        [state = std::weak_ptr<State>(state_)](const prs::msg::Message_ptr& message)
        {
            const auto kept = state.lock();
            if (!kept || message->type != prs::msg::types::log)
                return;
            const auto& entry = *prs::msg::payload<std::shared_ptr<const prs::msg::PrsLog>>(*message);
            if (entry.header != kept->header)
                return;
            const std::lock_guard<std::mutex> lock(kept->mutex);
            kept->last = entry.content;
        });
    // The connection is stored first, since the subscription needs its id.
    state_->connection = state_->router->connect(slot, keldo::util::bus::immediate_processing);
    state_->router->subscribe(state_->connection.id, {prs::msg::types::log});
}

Layer_log_watch::~Layer_log_watch()
{
    // Without a router this is still the connection the state was made with.
    state_->connection.connection.disconnect();
}

bool Layer_log_watch::watching() const
{
    return state_->router != nullptr;
}

std::string Layer_log_watch::last() const
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->last;
}

} // namespace keldo::test
