// The MJPEG streamer's HTTP server: its streams and frame table.
#include "http_server.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

namespace Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver {

using boost::asio::ip::tcp;

const std::string stream_dispatcher::boundary = "--KeldoMJpegServer";

void stream_dispatcher::store_frame(const std::string& path, const char* data, std::size_t size)
{
    // The copy is made before the table is locked: parts being built wait
    // for nothing but the swap.
    auto frame = std::make_shared<const std::string>(data, size);
    std::lock_guard lock(frame_table_mutex_);
    frame_table_[path] = std::move(frame);
}

void stream_dispatcher::answer(const http_request& request, http_response& response)
{
    std::string path;
    if (!decode_uri(request.uri, path) || path.empty() || path[0] != '/' || path.find("..") != std::string::npos)
    {
        response = http_response::standard(400);
        return;
    }
    bool found = false;
    {
        std::lock_guard lock(frame_table_mutex_);
        found = frame_table_.count(path) != 0;
    }
    if (!found)
    {
        response = http_response::standard(404);
        return;
    }
    response = http_response{};
    response.status = 200;
    response.headers = {
        {"Cache-Control", "no-store, no-cache, must-revalidate, pre-check=0, post-check=0, max-age=0"},
        {"Connection", "close"},
        {"Content-Type", "multipart/x-mixed-replace;boundary=" + boundary},
        {"Expires", "Mon, 3 Jan 2000 12:34:56 GMT"},
        {"Pragma", "no-cache"},
    };
}

void stream_dispatcher::next_part(const std::string& stream_key, http_response& response)
{
    response.status = 200;
    response.lead_line = boundary;
    response.content.clear();
    response.shared_content.reset();
    // The pipeline thread never waits for a client: a busy table gives an
    // empty part rather than a stall.
    std::unique_lock lock(frame_table_mutex_, std::try_to_lock);
    if (lock.owns_lock())
    {
        auto it = frame_table_.find(stream_key);
        if (it == frame_table_.end() && frame_table_.size() < max_frame_table_entries)
            it = frame_table_.emplace(stream_key, nullptr).first;
        if (it != frame_table_.end())
            response.shared_content = it->second;
        lock.unlock();
    }
    const auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    response.headers = {{"Content-Length", std::to_string(response.content_size())},
        {"Content-Type", "image/jpeg"}, {"X-Timestamp", std::to_string(now_ms)}};
}

connection::connection(
    boost::asio::io_context& io, std::shared_ptr<stream_dispatcher> dispatcher, std::int64_t frame_interval_ms)
    : Server_connection(io), pause_(strand()), dispatcher_(std::move(dispatcher)),
      frame_interval_ms_(frame_interval_ms)
{
}

void connection::on_request(const http_request& request)
{
    dispatcher_->answer(request, response_);
    stream_key_ = request.uri;
    write_then_loop();
}

void connection::on_close()
{
    pause_.cancel();
}

void connection::write_then_loop()
{
    write_started_ = std::chrono::steady_clock::now();
    // A whole part per send where the socket takes it, not slices of 64 KiB;
    // a client that stops reading is closed after the write time-out.
    write_all(response_.to_buffers(),
        [self = shared_as<connection>()](const boost::system::error_code& ec, std::size_t) { self->part_loop(ec); });
}

void connection::part_loop(const boost::system::error_code& ec)
{
    if (ec || closed())
    {
        shutdown();
        return;
    }
    if (frame_interval_ms_ <= 0)
    {
        send_part();
        return;
    }
    // A timer of the connection, not a sleep: an I/O thread never blocks, so
    // every client keeps its rate however many are connected. The interval
    // runs from the start of the previous write, so that the time a write
    // takes does not slow the rate down; parts never come closer together
    // than the interval.
    pause_.expires_at(write_started_ + std::chrono::milliseconds(frame_interval_ms_));
    pause_.async_wait([self = shared_as<connection>()](const boost::system::error_code& wec) {
        if (wec || self->closed())
        {
            self->shutdown();
            return;
        }
        self->send_part();
    });
}

void connection::send_part()
{
    dispatcher_->next_part(stream_key_, response_);
    write_then_loop();
}

namespace {

std::int64_t whole_interval_ms(double interval)
{
    // A rate of zero gives an infinite interval, a negative one a negative
    // interval: neither pauses.
    if (!std::isfinite(interval) || interval <= 0.0 ||
        interval >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return 0;
    return static_cast<std::int64_t>(interval);
}

} // namespace

std::shared_ptr<server> server::create(const std::string& host, const std::string& port, std::size_t thread_count,
    boost::asio::io_context& io, double frame_rate, server_limits limits)
{
    std::shared_ptr<server> s(new server);
    const std::int64_t interval_ms = whole_interval_ms(1000.0 / frame_rate);
    s->http_ = keldo::http::server::Server::create(host, port, thread_count, io, "MJPEG server", limits,
        [&io, dispatcher = s->dispatcher_, interval_ms] {
            return std::make_shared<connection>(io, dispatcher, interval_ms);
        });
    return s;
}

void server::run()
{
    http_->run();
}

void server::close()
{
    http_->close();
}

void server::stop()
{
    http_->stop();
}

void server::store_frame(const std::string& path, const char* data, std::size_t size)
{
    dispatcher_->store_frame(path, data, size);
}

tcp::endpoint server::local_endpoint() const
{
    return http_->local_endpoint();
}

} // namespace Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver
