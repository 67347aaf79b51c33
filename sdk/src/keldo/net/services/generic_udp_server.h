// A UDP server over IPv4 that hands every datagram, as text, to a signal
// together with the address it came from. Datagrams that the kernel drops
// because the socket's receive buffer is full never reach it: the socket's
// own count of them (SO_RXQ_OVFL, which the kernel hands over with the next
// datagram it queues) goes to the kernel-drop signal as it grows.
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
    // The datagrams the kernel dropped since the last call (never 0).
    using Kernel_drop_signal =
        boost::signals2::signal<void(std::uint64_t), keldo::detail::Catching_combiner<void>>;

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
    // On the context's thread, before the datagram that told of the drops.
    Kernel_drop_signal& kernel_drop_signal() { return kernel_drop_signal_; }
    boost::asio::ip::udp::endpoint local_endpoint() const;
    // The socket's receive buffer in bytes as the kernel reports it (it
    // counts its own bookkeeping too); 0 when it cannot be read.
    std::size_t receive_buffer_bytes() const;

  protected:
    // The completion of a receive; a failure other than truncation reopens
    // the socket after the pause.
    void handle_receive(const boost::system::error_code& ec, std::size_t count);

    boost::asio::io_context& context_;

  private:
    void open();
    void receive();
    // Reads what is waiting, a batch at most, then waits again.
    void read_waiting();
    // One datagram without waiting; false when none is there.
    bool read_one(boost::system::error_code& ec, std::size_t& count);
    void reopen_later();

    boost::asio::ip::udp::endpoint endpoint_;
    boost::asio::ip::udp::socket socket_;
    boost::asio::steady_timer reopen_timer_;
    std::chrono::milliseconds reopen_pause_{1000};
    bool closed_ = false;
    std::array<char, buffer_size> buffer_{};
    boost::asio::ip::udp::endpoint sender_;
    // The socket's drop count as last reported (it counts from the socket's opening).
    std::uint32_t kernel_drops_seen_ = 0;
    Datagram_signal datagram_signal_;
    Kernel_drop_signal kernel_drop_signal_;
};

} // namespace keldo::net::services
