// The MJPEG streamer's HTTP server: acceptor, connections and frame table.
#include "http_server.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

namespace Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver {

using boost::asio::ip::tcp;

namespace {

// Completion condition of a part's write: go on until every byte is sent
// (or an error), each send offered all that is left.
std::size_t whole_writes(const boost::system::error_code& ec, std::size_t)
{
    return ec ? 0 : std::numeric_limits<std::size_t>::max();
}

} // namespace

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
    response.frame.reset();
    // The pipeline thread never waits for a client: a busy table gives an
    // empty part rather than a stall.
    std::unique_lock lock(frame_table_mutex_, std::try_to_lock);
    if (lock.owns_lock())
    {
        auto it = frame_table_.find(stream_key);
        if (it == frame_table_.end() && frame_table_.size() < max_frame_table_entries)
            it = frame_table_.emplace(stream_key, nullptr).first;
        if (it != frame_table_.end())
            response.frame = it->second;
        lock.unlock();
    }
    const auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    response.headers = {{"Content-Length", std::to_string(response.content_size())},
        {"Content-Type", "image/jpeg"}, {"X-Timestamp", std::to_string(now_ms)}};
}

connection::connection(boost::asio::io_context& io, stream_dispatcher& dispatcher, std::int64_t frame_interval_ms)
    : strand_(boost::asio::make_strand(io)), socket_(strand_), pause_(strand_), deadline_(strand_),
      dispatcher_(dispatcher), frame_interval_ms_(frame_interval_ms)
{
}

void connection::begin(std::chrono::milliseconds request_timeout)
{
    boost::asio::dispatch(strand_, [self = shared_from_this(), request_timeout] {
        // The read that waits for the rest of the request ends when the
        // socket closes.
        self->deadline_.start(request_timeout, [self] { self->close_now(); });
        self->read();
    });
}

void connection::close(std::shared_ptr<void> keep)
{
    boost::asio::post(strand_, [self = shared_from_this(), keep = std::move(keep)]() mutable {
        self->close_now();
        keep.reset();
    });
}

void connection::close_now()
{
    closed_ = true;
    pause_.cancel();
    deadline_.cancel();
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

void connection::read()
{
    if (closed_)
        return;
    socket_.async_read_some(boost::asio::buffer(read_buffer_),
        [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) { self->on_read(ec, n); });
}

void connection::on_read(const boost::system::error_code& ec, std::size_t n)
{
    if (ec || closed_)
    {
        deadline_.cancel();
        return;
    }
    std::size_t used = 0;
    const auto scanned = scanner_.scan(request_, read_buffer_.data(), n, used);
    if (scanned != request_scanner::result::undecided)
        deadline_.cancel();
    switch (scanned)
    {
    case request_scanner::result::complete:
        dispatcher_.answer(request_, response_);
        stream_key_ = request_.uri;
        write_then_loop();
        return;
    case request_scanner::result::malformed:
        response_ = http_response::standard(400);
        boost::asio::async_write(socket_, response_.to_buffers(),
            [self = shared_from_this()](const boost::system::error_code& wec, std::size_t) {
                if (!wec)
                    self->shutdown();
            });
        return;
    case request_scanner::result::undecided:
        read();
        return;
    }
}

void connection::write_then_loop()
{
    write_started_ = std::chrono::steady_clock::now();
    // A whole part per send where the socket takes it, not slices of 64 KiB.
    boost::asio::async_write(socket_, response_.to_buffers(), whole_writes,
        [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) { self->part_loop(ec); });
}

void connection::part_loop(const boost::system::error_code& ec)
{
    if (ec || closed_)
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
    pause_.async_wait([self = shared_from_this()](const boost::system::error_code& wec) {
        if (wec || self->closed_)
        {
            self->shutdown();
            return;
        }
        self->send_part();
    });
}

void connection::send_part()
{
    dispatcher_.next_part(stream_key_, response_);
    write_then_loop();
}

void connection::shutdown()
{
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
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

void raise_on(const boost::system::error_code& ec, const char* step)
{
    if (ec)
        throw boost::system::system_error(ec, step);
}

} // namespace

server::server(std::size_t thread_count, boost::asio::io_context& io, double frame_rate, server_limits limits)
    : thread_count_(thread_count), io_(io), strand_(boost::asio::make_strand(io)), acceptor_(strand_),
      frame_interval_ms_(1000.0 / frame_rate), limits_(limits)
{
}

server::~server() = default;

std::shared_ptr<server> server::create(const std::string& host, const std::string& port, std::size_t thread_count,
    boost::asio::io_context& io, double frame_rate, server_limits limits)
{
    std::shared_ptr<server> s(new server(thread_count, io, frame_rate, limits));
    s->listen(host, port);
    s->pacer_ = std::make_unique<keldo::http::Accept_pacer>(s->strand_,
        "MJPEG server on port " + std::to_string(s->local_endpoint().port()), limits.accept_pause);
    boost::asio::dispatch(s->strand_, [s] { s->accept(); });
    return s;
}

void server::listen(const std::string& host, const std::string& port)
{
    boost::system::error_code ec;
    tcp::resolver resolver(io_);
    const auto results = resolver.resolve(host, port, tcp::resolver::address_configured, ec);
    if (!ec && results.empty())
        ec = boost::asio::error::host_not_found;
    raise_on(ec, "resolve");
    const tcp::endpoint endpoint = *results.begin();
    acceptor_.open(endpoint.protocol(), ec);
    raise_on(ec, "open");
    if (endpoint.protocol() == tcp::v6())
    {
        acceptor_.set_option(boost::asio::ip::v6_only(false), ec);
        raise_on(ec, "set_option");
    }
    acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    raise_on(ec, "set_option");
    acceptor_.bind(endpoint, ec);
    raise_on(ec, "bind");
    acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
    raise_on(ec, "listen");
}

void server::accept()
{
    if (!acceptor_.is_open())
        return;
    pending_connection_ = std::make_shared<connection>(io_, dispatcher_, whole_interval_ms(frame_interval_ms_));
    // The handler holds the server, so a server released while its context
    // runs stays alive until this completion has run.
    acceptor_.async_accept(pending_connection_->socket(),
        boost::asio::bind_executor(strand_, [self = shared_from_this()](const boost::system::error_code& ec) {
            auto accepted = std::move(self->pending_connection_);
            if (ec == boost::asio::error::operation_aborted || !self->acceptor_.is_open())
                return;
            if (ec)
            {
                self->pacer_->after_failure(ec, [self] { self->accept(); });
                return;
            }
            {
                {
                    std::lock_guard lock(self->connections_mutex_);
                    auto& list = self->connections_;
                    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }),
                        list.end());
                    list.push_back(accepted);
                }
                accepted->begin(self->limits_.request_timeout);
            }
            self->accept();
        }));
}

void server::run()
{
    std::vector<std::thread> threads;
    threads.reserve(thread_count_);
    for (std::size_t i = 0; i < thread_count_; ++i)
        threads.emplace_back([this] { io_.run(); });
    for (auto& t : threads)
        t.join();
}

void server::close_all(const std::shared_ptr<void>& done)
{
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    pacer_->cancel();
    std::lock_guard lock(connections_mutex_);
    for (const auto& w : connections_)
        if (auto c = w.lock())
            c->close(done);
    connections_.clear();
}

void server::close()
{
    // Close on the strands that own the acceptor and the sockets and wait (a
    // bounded time) until that has run; a stopped context runs nothing.
    struct Done
    {
        std::promise<void> promise;
        ~Done() { promise.set_value(); }
    };
    auto done = std::make_shared<Done>();
    auto finished = done->promise.get_future();
    boost::asio::post(strand_, [self = shared_from_this(), done]() mutable {
        self->close_all(done);
        done.reset();
    });
    done.reset();
    if (!io_.stopped())
        (void)finished.wait_for(std::chrono::seconds(5));
}

void server::stop()
{
    close();
    io_.stop();
}

void server::store_frame(const std::string& path, const char* data, std::size_t size)
{
    dispatcher_.store_frame(path, data, size);
}

tcp::endpoint server::local_endpoint() const
{
    boost::system::error_code ec;
    return acceptor_.local_endpoint(ec);
}

} // namespace Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver
