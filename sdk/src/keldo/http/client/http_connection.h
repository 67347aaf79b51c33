// A small synchronous HTTP/1.1 client for one server (host, port, TLS or not),
// used for one exchange at a time: connect, make_request, send, shutdown.
// For request and answer exchanges with a service (Docker, Obscape, the
// system's own client); a stream from a camera is Streaming_connection's.
// Both take their bounds from keldo::http::Receive_bounds.
#pragma once

#include "keldo/http/receive_bounds.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace keldo::http::client
{

// What a connection trusts, how much of a response it takes and how long
// each network step may take before the connection gives up with
// boost::beast::error::timeout.
struct Connection_settings
{
    static constexpr const char* system_ca_certificates = "/etc/ssl/certs/ca-certificates.crt";
    // A head of 8 KiB, a body of 8 MiB; 30 s to connect, 30 s to write, 60 s
    // to read. Connecting covers the name resolution and the TCP connection
    // together, and the TLS handshake again; reading covers the whole
    // response and the wait for the server's TLS close.
    static constexpr Receive_bounds default_bounds{8192, 8 * 1024 * 1024, std::chrono::seconds(30),
                                                   std::chrono::seconds(30), std::chrono::seconds(60)};

    // PEM text of the trusted CA certificates (one or more), or the path of a
    // PEM file holding them.
    std::string ca_certificates = system_ca_certificates;
    Receive_bounds bounds = default_bounds;
};

class Http_connection
{
  public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    // The bounds of connections made without bounds of their own.
    static constexpr std::uint32_t header_limit = Connection_settings::default_bounds.header_limit;
    static constexpr std::uint64_t body_limit = Connection_settings::default_bounds.body_limit;

    // The settings that connections made without their own take; a process
    // sets them once, before its first connection.
    static Connection_settings default_settings();
    static void set_default_settings(Connection_settings settings);

    // Every exchange of every connection in the process ends by the deadline
    // (an earlier one set before stays): a step under way then fails with
    // boost::asio::error::operation_aborted, and so does every step begun
    // after it. A process that stops calls it, so that a server that stalls
    // cannot hold the stop beyond its bound.
    static void end_exchanges_by(std::chrono::steady_clock::time_point deadline);

    // Port is a service name or a decimal number. With TLS on the CA
    // certificates are added to the trust store and the server is verified;
    // failures throw boost::system::system_error.
    Http_connection(std::string host, std::string port, bool use_tls);
    Http_connection(std::string host, std::string port, bool use_tls, Connection_settings settings);
    ~Http_connection();

    Http_connection(const Http_connection&) = delete;
    Http_connection& operator=(const Http_connection&) = delete;

    // Opens the connection before each exchange; throws
    // boost::system::system_error ("resolve", "connect", "handshake").
    void connect();

    // Fills the request: HTTP/1.1, method, target, Host (without the port),
    // User-Agent and, for a body, Content-Type and Content-Length. Throws
    // std::invalid_argument ("unknown method", "invalid request body").
    void make_request(Request& request, const std::string& target, boost::beast::http::verb method,
                      const std::string& content_type, const std::string& body) const;
    void make_request(Request& request, const std::string& target, boost::beast::http::verb method) const;

    // Writes the request and reads one response; throws
    // boost::system::system_error ("write", "read").
    Response send(const Request& request);

    // Ends the exchange and closes the transport; throws
    // boost::system::system_error ("shutdown", "close").
    void shutdown();

    const std::string& host() const { return host_; }
    const std::string& port() const { return port_; }
    bool use_tls() const { return use_tls_; }

  private:
    using Tls_stream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

    void fill_request(Request& request, const std::string& target, boost::beast::http::verb method) const;
    template <typename Stream> Response exchange(Stream& stream, const Request& request);
    template <typename Start> boost::system::error_code complete(Start start);
    // On this object's context, while a step runs: the step ends at the
    // process's deadline for exchanges.
    void arm_end_of_exchanges();
    void cancel_streams();

    Connection_settings settings_;
    // Run only by this object's own calls, in the caller's thread, so that
    // every network step can carry a time-out and still block like a plain call.
    boost::asio::io_context io_context_;
    boost::asio::ssl::context tls_context_;
    std::optional<Tls_stream> tls_stream_;
    std::optional<boost::beast::tcp_stream> plain_stream_;
    boost::asio::steady_timer end_of_exchanges_;
    bool in_step_ = false;
    std::string host_;
    std::string port_;
    bool use_tls_;
};

} // namespace keldo::http::client
