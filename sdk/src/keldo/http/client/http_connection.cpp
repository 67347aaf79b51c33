#include "keldo/http/client/http_connection.h"

#include "keldo/util/file_bytes.h"
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/system/system_error.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

namespace keldo::http::client
{

namespace
{

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using boost::system::error_code;
using boost::system::system_error;

std::mutex defaults_mutex;
Connection_settings defaults;

// The process's deadline for exchanges and the connections with a step under way.
struct Exchanges
{
    std::mutex mutex;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::set<Http_connection*> stepping;
};

Exchanges& exchanges()
{
    static Exchanges* const all = new Exchanges; // used by connections until the process ends
    return *all;
}

std::chrono::steady_clock::time_point exchange_deadline()
{
    auto& all = exchanges();
    const std::lock_guard<std::mutex> lock(all.mutex);
    return all.deadline;
}

// The setting holds either PEM text or the path of a PEM file.
std::string ca_certificates_pem(const std::string& setting)
{
    if (setting.find("-----BEGIN") != std::string::npos)
        return setting;
    // Only a regular file within the bound is read.
    auto read = util::read_file(setting);
    if (read.failure)
    {
        using Kind = util::File_read_failure::Kind;
        const int error = read.failure->kind == Kind::Not_regular ? EINVAL
                          : read.failure->kind == Kind::Too_large ? EFBIG
                          : read.failure->error != 0              ? read.failure->error
                                                                  : ENOENT;
        throw system_error(error_code(error, boost::system::generic_category()),
                           "ca certificates '" + setting + "'");
    }
    return std::move(read.bytes);
}

using Endpoints = asio::ip::tcp::resolver::results_type;

// The system's resolver takes no time-out, and a resolution cannot be broken
// off: it runs on a thread of its own, which the caller waits for until the
// deadline at most. A resolution given up on ends by itself later and
// leaves its result to nobody.
Endpoints resolve_until(const std::string& host, const std::string& port,
                        std::chrono::steady_clock::time_point deadline)
{
    struct Outcome
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        error_code error;
        Endpoints endpoints;
    };
    const auto outcome = std::make_shared<Outcome>();
    std::thread(
        [outcome, host, port]
        {
            asio::io_context context;
            asio::ip::tcp::resolver resolver(context);
            error_code error;
            auto endpoints = resolver.resolve(host, port, asio::ip::tcp::resolver::address_configured, error);
            const std::lock_guard<std::mutex> lock(outcome->mutex);
            outcome->error = error;
            outcome->endpoints = std::move(endpoints);
            outcome->finished = true;
            outcome->done.notify_all();
        })
        .detach();
    std::unique_lock<std::mutex> lock(outcome->mutex);
    if (!outcome->done.wait_until(lock, deadline, [&] { return outcome->finished; }))
        throw system_error(beast::error::timeout, "resolve");
    if (outcome->error)
        throw system_error(outcome->error, "resolve");
    return outcome->endpoints;
}

error_code last_tls_error()
{
    return error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category());
}

} // namespace

Connection_settings Http_connection::default_settings()
{
    std::lock_guard<std::mutex> lock(defaults_mutex);
    return defaults;
}

void Http_connection::set_default_settings(Connection_settings settings)
{
    std::lock_guard<std::mutex> lock(defaults_mutex);
    defaults = std::move(settings);
}

void Http_connection::end_exchanges_by(std::chrono::steady_clock::time_point deadline)
{
    auto& all = exchanges();
    const std::lock_guard<std::mutex> lock(all.mutex);
    all.deadline = std::min(all.deadline, deadline);
    // A connection leaves the set before its object can go, under this lock.
    for (Http_connection* connection : all.stepping)
        asio::post(connection->io_context_, [connection] { connection->arm_end_of_exchanges(); });
}

Http_connection::Http_connection(std::string host, std::string port, bool use_tls)
    : Http_connection(std::move(host), std::move(port), use_tls, default_settings())
{
}

Http_connection::Http_connection(std::string host, std::string port, bool use_tls,
                                 Connection_settings settings)
    : settings_(std::move(settings)), tls_context_(asio::ssl::context::tls_client),
      end_of_exchanges_(io_context_), host_(std::move(host)), port_(std::move(port)), use_tls_(use_tls)
{
    tls_context_.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_compression);
    tls_stream_.emplace(io_context_, tls_context_);
    plain_stream_.emplace(io_context_);
    if (!use_tls_)
        return;
    const std::string pem = ca_certificates_pem(settings_.ca_certificates);
    tls_context_.add_certificate_authority(asio::buffer(pem));
    tls_context_.set_verify_mode(asio::ssl::verify_peer);
}

Http_connection::~Http_connection() = default;

// Starts one asynchronous step on the connection's own context and runs the
// context in this thread until the step has completed; the stream's expiry
// (set by the caller) ends a step that the peer never lets finish, and the
// process's deadline for exchanges one that would outlast the process's stop.
template <typename Start> error_code Http_connection::complete(Start start)
{
    auto& all = exchanges();
    {
        const std::lock_guard<std::mutex> lock(all.mutex);
        if (std::chrono::steady_clock::now() >= all.deadline)
            return asio::error::operation_aborted;
        all.stepping.insert(this);
    }
    error_code result = asio::error::would_block;
    in_step_ = true;
    start(
        [this, &result](error_code ec, auto&&...)
        {
            result = ec;
            in_step_ = false;
            end_of_exchanges_.cancel();
        });
    arm_end_of_exchanges();
    io_context_.restart();
    io_context_.run();
    in_step_ = false;
    {
        const std::lock_guard<std::mutex> lock(all.mutex);
        all.stepping.erase(this);
    }
    return result;
}

void Http_connection::arm_end_of_exchanges()
{
    const auto deadline = exchange_deadline();
    if (!in_step_ || deadline == std::chrono::steady_clock::time_point::max())
        return;
    end_of_exchanges_.expires_at(deadline);
    end_of_exchanges_.async_wait(
        [this](const error_code& ec)
        {
            if (!ec && in_step_)
                cancel_streams();
        });
}

void Http_connection::cancel_streams()
{
    if (tls_stream_)
        beast::get_lowest_layer(*tls_stream_).cancel();
    if (plain_stream_)
        plain_stream_->cancel();
}

void Http_connection::connect()
{
    // Resolution and connection share the connect time-out.
    const auto deadline = std::chrono::steady_clock::now() + settings_.bounds.connect_timeout;
    const auto endpoints = resolve_until(host_, port_, std::min(deadline, exchange_deadline()));
    error_code ec;

    // A stream that has carried an exchange keeps its TLS session state;
    // every exchange starts on fresh ones.
    if (use_tls_)
    {
        tls_stream_.emplace(io_context_, tls_context_);
        if (::SSL_set_tlsext_host_name(tls_stream_->native_handle(), host_.c_str()) != 1)
            throw system_error(last_tls_error());
        tls_stream_->set_verify_callback(asio::ssl::host_name_verification(host_));

        auto& socket = beast::get_lowest_layer(*tls_stream_);
        socket.expires_at(deadline);
        ec = complete([&](auto handler) { socket.async_connect(endpoints, std::move(handler)); });
        if (ec)
            throw system_error(ec, "connect");
        socket.expires_after(settings_.bounds.connect_timeout);
        ec = complete([&](auto handler)
                      { tls_stream_->async_handshake(asio::ssl::stream_base::client, std::move(handler)); });
        if (ec)
            throw system_error(ec, "handshake");
        socket.expires_never();
        return;
    }

    plain_stream_.emplace(io_context_);
    plain_stream_->expires_at(deadline);
    ec = complete([&](auto handler) { plain_stream_->async_connect(endpoints, std::move(handler)); });
    if (ec)
        throw system_error(ec, "connect");
    plain_stream_->expires_never();
}

void Http_connection::fill_request(Request& request, const std::string& target, bhttp::verb method) const
{
    // Thrown here rather than left to the HTTP library so that the text is ours.
    if (method == bhttp::verb::unknown)
        throw std::invalid_argument("unknown method");
    request.version(11);
    request.method(method);
    request.target(target);
}

void Http_connection::make_request(Request& request, const std::string& target, bhttp::verb method,
                                   const std::string& content_type, const std::string& body) const
{
    fill_request(request, target, method);
    request.body() = body;
    request.set(bhttp::field::content_type, content_type);
    request.set(bhttp::field::host, host_);
    request.set(bhttp::field::user_agent, "Beast");
    if (method == bhttp::verb::trace && !body.empty())
        throw std::invalid_argument("invalid request body");
    request.prepare_payload();
}

void Http_connection::make_request(Request& request, const std::string& target, bhttp::verb method) const
{
    fill_request(request, target, method);
    request.body().clear();
    request.set(bhttp::field::host, host_);
    request.set(bhttp::field::user_agent, "Beast");
    request.prepare_payload();
}

template <typename Stream>
Http_connection::Response Http_connection::exchange(Stream& stream, const Request& request)
{
    auto& socket = beast::get_lowest_layer(stream);
    socket.expires_after(settings_.bounds.write_timeout);
    error_code ec = complete([&](auto handler) { bhttp::async_write(stream, request, std::move(handler)); });
    if (ec)
        throw system_error(ec, "write");

    beast::flat_buffer buffer;
    bhttp::response_parser<bhttp::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(
        std::min<std::size_t>(settings_.bounds.header_limit, std::numeric_limits<std::uint32_t>::max())));
    parser.body_limit(settings_.bounds.body_limit);
    socket.expires_after(settings_.bounds.read_timeout);
    // The header is read on its own first: when body bytes arrive in the same
    // read as the header, the HTTP library's eager parsing goes on into the
    // body and loses its own report of a Content-Length over the body limit.
    // The HTTP library bounds the status line and the header fields each on
    // their own; the bound is that of the whole head, as the streaming
    // client counts it.
    std::size_t head_bytes = 0;
    ec = complete(
        [&](auto handler)
        {
            bhttp::async_read_header(
                stream, buffer, parser,
                [&head_bytes, handler = std::move(handler)](error_code error, std::size_t bytes) mutable
                {
                    head_bytes = bytes;
                    handler(error, bytes);
                });
        });
    if (!ec && head_bytes > settings_.bounds.header_limit)
        ec = bhttp::error::header_limit;
    if (!ec)
        ec = complete([&](auto handler) { bhttp::async_read(stream, buffer, parser, std::move(handler)); });
    if (ec)
        throw system_error(ec, "read");
    socket.expires_never();
    return parser.release();
}

Http_connection::Response Http_connection::send(const Request& request)
{
    if (use_tls_)
        return exchange(*tls_stream_, request);
    return exchange(*plain_stream_, request);
}

void Http_connection::shutdown()
{
    error_code ec;
    if (use_tls_)
    {
        auto& socket = beast::get_lowest_layer(*tls_stream_);
        socket.expires_after(settings_.bounds.read_timeout);
        ec = complete([&](auto handler) { tls_stream_->async_shutdown(std::move(handler)); });
        // Many servers close the connection without waiting for (or sending)
        // the TLS close; the exchange is complete all the same.
        if (ec && ec != asio::error::eof && ec != asio::ssl::error::stream_truncated)
            throw system_error(ec, "shutdown");
        socket.socket().close(ec);
        if (ec)
            throw system_error(ec, "close");
        return;
    }

    auto& socket = plain_stream_->socket();
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    if (ec)
        throw system_error(ec, "shutdown");
    socket.close(ec);
    if (ec)
        throw system_error(ec, "close");
}

} // namespace keldo::http::client
