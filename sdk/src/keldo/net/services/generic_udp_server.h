// A UDP server over IPv4 that hands every datagram, as text, to a signal
// together with the address it came from.
#pragma once

#include "keldo/catching_combiner.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/signals2/signal.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace keldo::net::services
{

// The local endpoint of a "udp://host:port" address: host "*" is every IPv4
// address. Throws std::invalid_argument for another scheme, a missing or
// non-decimal port, or a host that is no IPv4 address.
boost::asio::ip::udp::endpoint udp_endpoint_from_url(const std::string& url);

class Generic_udp_server
{
  public:
    using Datagram_signal =
        boost::signals2::signal<void(const std::string&, const boost::asio::ip::udp::endpoint&),
                                keldo::detail::Catching_combiner<void>>;

    static constexpr std::size_t buffer_size = 4096;

    // Opens the socket and binds it; throws boost::system::system_error (the
    // port is taken, no IPv4 stack).
    Generic_udp_server(boost::asio::io_context& context, const boost::asio::ip::udp::endpoint& endpoint);
    // Binds the host's address (every IPv4 interface for an empty host or
    // "0.0.0.0") and the port. A port above 65535 throws keldo::Bad_cast_to,
    // a host that does not resolve boost::system::system_error ("resolve").
    Generic_udp_server(boost::asio::io_context& context, const std::string& host, std::uint64_t port);
    virtual ~Generic_udp_server();
    Generic_udp_server(const Generic_udp_server&) = delete;
    Generic_udp_server& operator=(const Generic_udp_server&) = delete;

    // On the context's thread: starts the first receive; the server then
    // keeps receiving on the context. After a close it opens and binds the
    // socket again first (a start after a stop receives again); a bind that
    // fails then is retried after the reopen pause.
    void start_receiving();

    // Posts the end of receiving: the pending receive is cancelled and the
    // socket closed (a failing close throws boost::system::system_error
    // "close" on the context's thread); no reopening follows until the next
    // start_receiving.
    void close();

    // After a receive error the socket is opened and bound again after this pause.
    void set_reopen_pause(std::chrono::milliseconds pause) { reopen_pause_ = pause; }

    // Every datagram: at most the first 4096 bytes, and its sender.
    Datagram_signal& datagram_signal() { return datagram_signal_; }
    boost::asio::ip::udp::endpoint local_endpoint() const;

  protected:
    // The completion of a receive; a failure other than truncation reopens
    // the socket after the pause.
    void handle_receive(const boost::system::error_code& ec, std::size_t count);

    boost::asio::io_context& context_;

  private:
    void open();
    void receive();
    void reopen_later();

    boost::asio::ip::udp::endpoint endpoint_;
    boost::asio::ip::udp::socket socket_;
    boost::asio::steady_timer reopen_timer_;
    std::chrono::milliseconds reopen_pause_{1000};
    bool closed_ = false;
    std::array<char, buffer_size> buffer_{};
    boost::asio::ip::udp::endpoint sender_;
    Datagram_signal datagram_signal_;
};

} // namespace keldo::net::services
