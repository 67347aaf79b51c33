// A receiver on a presentation layer's router that keeps, in the sender's
// thread, every message of the types it was given.
#pragma once

#include "keldo/lyr/prs/message_router.h"
#include "keldo/util/bus/delivery.h"
#include "keldo/util/bus/message_bus.h"

#include "support/wait.h"

#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace keldo::test
{

// The constructor connects a slot that appends to a list under a mutex, then subscribes that
// connection to the requested types. Tests read through of_type, which returns a copy; count and
// wait_for build on it, so the lock is held only briefly at each poll. After clear, counting
// starts from zero again.
class Prs_messages
{
  public:
    Prs_messages(keldo::lyr::prs::msg::Message_router& router, std::initializer_list<int> types)
        : state_(std::make_shared<State>())
    {
        // The slot captures the shared state and not this, so the mutex and the list live for as
        // long as the slot does, even past this object.
        keldo::lyr::prs::msg::Message_router::Slot slot(
            [state = state_](const keldo::lyr::prs::msg::Message_ptr& message)
            {
                const std::lock_guard<std::mutex> lock(state->mutex);
                state->messages.push_back(message);
            });
        connection_ = router.connect(slot, keldo::util::bus::immediate_processing);
        router.subscribe(connection_.id, types);
    }

    std::vector<keldo::lyr::prs::msg::Message_ptr> of_type(int type) const
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        std::vector<keldo::lyr::prs::msg::Message_ptr> found;
        for (const auto& message : state_->messages)
            if (message->type == type)
                found.push_back(message);
        return found;
    }
    std::size_t count(int type) const { return of_type(type).size(); }
    bool wait_for(int type, std::size_t count) const
    {
        // Satisfied by at least count messages, so extra arrivals between two polls do not make
        // the wait miss its target.
        return wait_until([&] { return this->count(type) >= count; });
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->messages.clear();
    }

  private:
    struct State
    {
        std::mutex mutex;
        std::vector<keldo::lyr::prs::msg::Message_ptr> messages;
    };
    std::shared_ptr<State> state_;
    keldo::lyr::prs::msg::Message_router::Connection connection_;
};

} // namespace keldo::test
