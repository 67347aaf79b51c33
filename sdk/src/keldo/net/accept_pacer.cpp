#include "keldo/net/accept_pacer.h"

#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/net/descriptor_room.h"

#include <boost/asio/error.hpp>

#include <utility>

namespace keldo::net
{

bool ends_accepting(const boost::system::error_code& ec)
{
    return ec == boost::asio::error::bad_descriptor || ec == boost::asio::error::invalid_argument ||
           ec == boost::asio::error::not_socket;
}

Accept_pacer::Accept_pacer(boost::asio::any_io_executor executor, std::string label,
                           std::chrono::milliseconds pause)
    : timer_(std::move(executor)), label_(std::move(label)), pause_(pause),
      failures_(std::chrono::seconds(10),
                [this](const keldo::log::Counting_throttle::Report& report)
                {
                    if (report.closing)
                        return;
                    KELDO_LOG(
                        Warning,
                        keldo::format(
                            "%s: a client could not be accepted: %s (%s times, %s in all). Accepting goes on "
                            "after %s ms.",
                            label_, last_error_, std::to_string(report.count), std::to_string(report.total),
                            std::to_string(pause_.count())));
                }),
      refusals_(std::chrono::seconds(10),
                [this](const keldo::log::Counting_throttle::Report& report)
                {
                    if (report.closing)
                        return;
                    std::string reason;
                    {
                        const std::lock_guard<std::mutex> lock(refusal_mutex_);
                        reason = last_refusal_;
                    }
                    KELDO_LOG(Warning,
                              keldo::format("%s: a client was closed before it was served: %s (%s times, "
                                            "%s in all).",
                                            label_, reason, std::to_string(report.count),
                                            std::to_string(report.total)));
                })
{
}

bool Accept_pacer::after_failure_always(const boost::system::error_code& ec,
                                        std::function<void(const boost::system::error_code&)> paused)
{
    if (ends_accepting(ec))
        return false;
    last_error_ = ec.message();
    failures_.count();
    timer_.expires_after(pause_);
    timer_.async_wait(std::move(paused));
    return true;
}

bool Accept_pacer::after_failure(const boost::system::error_code& ec, std::function<void()> next)
{
    return after_failure_always(ec,
                                [next = std::move(next)](const boost::system::error_code& wait)
                                {
                                    if (!wait)
                                        next();
                                });
}

bool Accept_pacer::room_for_client_always(std::function<void(const boost::system::error_code&)> paused)
{
    if (!below_descriptor_reserve())
        return true;
    refused(below_reserve_reason());
    timer_.expires_after(pause_);
    timer_.async_wait(std::move(paused));
    return false;
}

bool Accept_pacer::room_for_client(std::function<void()> next)
{
    return room_for_client_always(
        [next = std::move(next)](const boost::system::error_code& wait)
        {
            if (!wait)
                next();
        });
}

void Accept_pacer::cancel()
{
    timer_.cancel();
}

void Accept_pacer::refused(const std::string& reason)
{
    {
        const std::lock_guard<std::mutex> lock(refusal_mutex_);
        last_refusal_ = reason;
    }
    refusals_.count();
}

} // namespace keldo::net
