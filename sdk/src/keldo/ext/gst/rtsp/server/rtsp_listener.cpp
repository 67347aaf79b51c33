#include "keldo/ext/gst/rtsp/server/rtsp_listener.h"

#include "keldo/message_text.h"
#include "keldo/net/descriptor_room.h"

#include <utility>

namespace keldo::ext::gst::rtsp::server
{

namespace
{

// Reads up to the blank line that ends a request head (RTSP's, or the GET of
// a tunnel over HTTP) and hands the client over with every byte read; a head
// longer than an HTTP request may be, or a NUL byte, which no head holds and
// the library's text of the first bytes could not carry, closes it.
class Request_head_connection final : public http::server::Server_connection
{
  public:
    Request_head_connection(boost::asio::io_context& io, Rtsp_listener::Handover handover,
                            Rtsp_listener::Client_count clients)
        : Server_connection(io), handover_(std::move(handover)), clients_(std::move(clients))
    {
    }

  private:
    http::server::Request_scanner::Result scan(const char* data, std::size_t size, std::size_t& used) override
    {
        using Result = http::server::Request_scanner::Result;
        used = size;
        const std::size_t searched = received_.size() >= 3 ? received_.size() - 3 : 0;
        received_.append(data, size);
        if (received_.find('\0', searched) != std::string::npos)
            return Result::malformed;
        const auto end = received_.find("\r\n\r\n", searched);
        if (end != std::string::npos && end + 4 <= http::server::Request_scanner::max_request_bytes)
            return Result::complete;
        return received_.size() >= http::server::Request_scanner::max_request_bytes ? Result::malformed
                                                                                    : Result::undecided;
    }

    void refuse() override { shutdown(); }

    void on_request(const http::server::Request&) override
    {
        if (net::below_descriptor_reserve())
        {
            close_unserved(net::below_reserve_reason());
            return;
        }
        if (clients_() >= Rtsp_listener::client_limit)
        {
            close_unserved(
                format("%s RTSP clients are held already", std::to_string(Rtsp_listener::client_limit))
                    .str());
            return;
        }
        boost::system::error_code ec;
        const auto remote = socket().remote_endpoint(ec);
        if (ec)
        {
            shutdown();
            return;
        }
        Rtsp_client_socket client;
        client.address = remote.address().to_string();
        client.port = remote.port();
        client.received = std::move(received_);
        client.descriptor = socket().release(ec);
        if (ec)
            return;
        handover_(std::move(client));
    }

    Rtsp_listener::Handover handover_;
    Rtsp_listener::Client_count clients_;
    std::string received_;
};

} // namespace

Rtsp_listener::Rtsp_listener(boost::asio::io_context& io, const std::string& host, const std::string& port,
                             http::server::Server_limits limits, Handover handover, Client_count clients)
{
    server_ = http::server::Server::create(
        host.empty() ? "0.0.0.0" : host, port, 0, io, "RTSP server", limits,
        [&io, handover = std::move(handover), clients = std::move(clients)]
        { return std::make_shared<Request_head_connection>(io, handover, clients); });
}

Rtsp_listener::~Rtsp_listener()
{
    server_->close();
}

} // namespace keldo::ext::gst::rtsp::server
