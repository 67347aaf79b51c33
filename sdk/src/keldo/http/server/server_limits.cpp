#include "keldo/http/server/server_limits.h"

#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <boost/asio/error.hpp>

#include <utility>

namespace keldo::http
{

namespace
{

// The acceptor is closed or was never open: accepting cannot go on.
bool ends_accepting(const boost::system::error_code& ec)
{
    return ec == boost::asio::error::bad_descriptor || ec == boost::asio::error::invalid_argument ||
           ec == boost::asio::error::not_socket;
}

} // namespace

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
                })
{
}

bool Accept_pacer::after_failure(const boost::system::error_code& ec, std::function<void()> next)
{
    if (ends_accepting(ec))
        return false;
    last_error_ = ec.message();
    failures_.count();
    timer_.expires_after(pause_);
    timer_.async_wait(
        [next = std::move(next)](const boost::system::error_code& wait)
        {
            if (!wait)
                next();
        });
    return true;
}

void Accept_pacer::cancel()
{
    timer_.cancel();
}

Request_deadline::Request_deadline(boost::asio::any_io_executor executor) : timer_(std::move(executor)) {}

void Request_deadline::start(std::chrono::milliseconds timeout, std::function<void()> expired)
{
    cancelled_ = false;
    timer_.expires_after(timeout);
    timer_.async_wait(
        [this, expired = std::move(expired)](const boost::system::error_code& ec)
        {
            // A cancel that came after the time had passed, but before this ran,
            // still counts.
            if (!ec && !cancelled_)
                expired();
        });
}

void Request_deadline::cancel()
{
    cancelled_ = true;
    timer_.cancel();
}

} // namespace keldo::http
