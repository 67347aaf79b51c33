#include "keldo/http/server/server_limits.h"

#include <utility>

namespace keldo::http::server
{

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

} // namespace keldo::http::server
