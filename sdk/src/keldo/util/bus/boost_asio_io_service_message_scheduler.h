// Runs every delivery as one task on the shared thread pool, on any of its
// threads and in no guaranteed order; only receivers of the immediate policy
// run in the sender's thread.
#pragma once

#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/util/bus/delivery.h"

#include <boost/asio/post.hpp>

#include <memory>

namespace keldo::util::bus
{

class Boost_asio_io_service_message_scheduler
{
  public:
    // Without a shared pool or its I/O service throws keldo::Invalid_pointer.
    Boost_asio_io_service_message_scheduler()
        : pool_(ext::bst::asio::Io_service_context::instance()),
          io_service_(pool_ ? pool_->io_service() : nullptr)
    {
        if (!io_service_)
            throw Invalid_pointer();
    }

    // Sender and receiver keys are ignored: the pool gives no ordering to
    // serialise on. A task that the pool never runs (its service destroyed
    // first) is destroyed without emitting.
    template <typename Message, typename Signal>
    bool schedule(const Message& message, const std::shared_ptr<Signal>& receiver, const Delivery_keys& keys)
    {
        if (keys.policy == immediate_processing)
        {
            (*receiver)(message);
            return true;
        }
        boost::asio::post(*io_service_, [message, receiver] { (*receiver)(message); });
        return true;
    }

  private:
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_;
    std::shared_ptr<ext::bst::asio::Io_service_context::Io_service> io_service_;
};

} // namespace keldo::util::bus
