// What puts the Network Writer's messages on the wire: a ZeroMQ socket
// (Source_zmq), a TCP server writing raw bytes to every client
// (Source_tcp_server) or a UDP socket sending datagrams (Source_udp_client).
#pragma once

#include "keldo/cmp/message.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/zmq/base_type_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/net/services/generic_tcp_server.h"

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace keldo::cmp::plg::network::writer
{

class Network_source
{
  public:
    virtual ~Network_source() = default;
    virtual bool is_connected() const = 0;
    virtual bool is_runnable() const { return false; }
    virtual void start() {}
    virtual void stop() {}
    // The message must be a "base_type_safe" message (else keldo::Bad_down_cast);
    // its container is read under its shared lock. The pipe name is not used.
    // False when the message was dropped (the socket would block).
    virtual bool send(const std::shared_ptr<const Message>& message, const std::string& pipe_name) = 0;
    // Drops what waits for the peers, the source staying usable.
    virtual void drop_queued() {}
};

// One frame per message: the container serialized, nothing else.
class Source_zmq final : public Network_source
{
  public:
    using Client =
        ext::zmq::Zmq_client<keldo::msg::zmq::Base_type_handle, keldo::msg::zmq::Base_type_transcoder>;

    // How long a REQ socket waits for its reply before it is made anew.
    static constexpr int send_timeout_ms = 10000;
    // The most bytes of messages that ZeroMQ may hold for one peer: the
    // socket's high-water mark is this over the largest message sent so far
    // (at most ZeroMQ's default of 1000 messages). ZeroMQ gives a peer's
    // queue the mark of its socket when the peer connects, so the socket is
    // made anew when the mark falls to half or less (a few times at most,
    // the first large message among them). A message that a peer cannot
    // take at once is dropped for that peer, or, when no peer can, send
    // returns false: a slow peer misses messages, it neither holds the
    // writer nor costs the other peers theirs.
    static constexpr std::size_t peer_queue_limit = 64 * 1024 * 1024;
    static constexpr int most_queued_messages = 1000;

    // PUB and PULL bind the endpoint, the others connect to it. A set-up
    // failure leaves the source unconnected.
    Source_zmq(int socket_type, const std::string& endpoint);

    bool is_connected() const override { return client_.connected(); }
    bool send(const std::shared_ptr<const Message>& message, const std::string& pipe_name) override;
    // Makes the socket anew: ZeroMQ frees the queues of the old one.
    void drop_queued() override;

  private:
    // Under the client's mutex; false when the new socket is not connected.
    bool remake_socket();

    // Read by the socket's set-up: before the client.
    const int socket_type_;
    int high_water_mark_ = most_queued_messages;
    std::size_t largest_ = 0;
    Client client_;
};

// The serial-command buffers, then the TEXT buffers, of each message as raw
// bytes to every connected client.
class Source_tcp_server final : public Network_source
{
  public:
    // Listens on the host's address and the port; errors as Generic_tcp_server's.
    // A client for which more than send_limit bytes wait is disconnected.
    Source_tcp_server(const std::string& host, std::uint64_t port,
                      std::size_t send_limit = net::services::Generic_tcp_server::default_send_limit);
    ~Source_tcp_server() override;

    bool is_connected() const override { return true; }
    bool is_runnable() const override { return true; }
    void start() override;
    void stop() override;
    bool send(const std::shared_ptr<const Message>& message, const std::string& pipe_name) override;

    boost::asio::ip::tcp::endpoint local_endpoint() const { return server_->local_endpoint(); }

  private:
    std::shared_ptr<boost::asio::io_service> service_;
    std::shared_ptr<ext::bst::asio::Io_service_context> context_;
    std::unique_ptr<net::services::Generic_tcp_server> server_;
};

// The serial-command buffers, then the TEXT buffers, each as one datagram.
class Source_udp_client final : public Network_source
{
  public:
    // A port above 65535 throws keldo::Bad_cast_to; a failing open, bind or
    // resolve boost::system::system_error named after the step.
    Source_udp_client(const std::string& host, const std::string& port);
    ~Source_udp_client() override;

    bool is_connected() const override { return socket_.is_open(); }
    // A failed send throws boost::system::system_error ("send_to").
    bool send(const std::shared_ptr<const Message>& message, const std::string& pipe_name) override;

  private:
    std::shared_ptr<boost::asio::io_service> service_;
    std::shared_ptr<ext::bst::asio::Io_service_context> context_;
    boost::asio::ip::udp::socket socket_;
    boost::asio::ip::udp::endpoint remote_;
};

} // namespace keldo::cmp::plg::network::writer
