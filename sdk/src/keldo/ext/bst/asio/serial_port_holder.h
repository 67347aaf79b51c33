// The serial port of a component that reopens it at every initialization:
// the port in use, replaced under the component's processing lock. A port
// that is replaced is closed on its own context's thread, after any delivery
// of its, so that replacing never waits for a slot that may be waiting for
// the lock the caller holds.
#pragma once

#include "keldo/ext/bst/asio/serial_port.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <future>
#include <memory>

namespace keldo::ext::bst::asio
{

template <typename Buffer> class Serial_port_holder
{
  public:
    using Port = Serial_port<Buffer>;

    // A context of one thread of the owner's own, which the holder shares.
    explicit Serial_port_holder(std::shared_ptr<Io_service_context> context) : context_(std::move(context)) {}

    // Closes the port in use here (the owner holds no lock now) and waits
    // until the ports replaced before are closed.
    ~Serial_port_holder()
    {
        port_.reset();
        auto done = std::make_shared<std::promise<void>>();
        auto closed = done->get_future();
        boost::asio::post(*context_->io_service(), [done] { done->set_value(); });
        closed.wait_for(std::chrono::seconds(5));
    }

    Serial_port_holder(const Serial_port_holder&) = delete;
    Serial_port_holder& operator=(const Serial_port_holder&) = delete;

    // Puts the port (or none) in place of the one in use, which is stopped
    // at once and closed later on its context's thread.
    void replace(std::unique_ptr<Port> port)
    {
        if (port_)
        {
            port_->stop();
            // The context is taken before the port moves into the task.
            const auto context = port_->context();
            boost::asio::post(*context->io_service(), [old = std::move(port_)]() mutable { old.reset(); });
        }
        port_ = std::move(port);
    }

    Port* get() const { return port_.get(); }
    Port* operator->() const { return port_.get(); }
    explicit operator bool() const { return static_cast<bool>(port_); }
    const std::shared_ptr<Io_service_context>& context() const { return context_; }

    // Without a port both do nothing.
    void start() const
    {
        if (port_)
            port_->start();
    }
    void stop() const
    {
        if (port_)
            port_->stop();
    }

  private:
    std::shared_ptr<Io_service_context> context_;
    std::shared_ptr<Port> port_;
};

} // namespace keldo::ext::bst::asio
