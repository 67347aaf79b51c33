// An independent WS-Discovery peer for tests inside a network namespace: a
// UDP socket that sends hand-written SOAP 1.2 datagrams (WS-Addressing
// 2004/08, WS-Discovery 2005/04) to the multicast group or to an address, and
// reads what comes back; bound to 3702 and joined to the group it hears Hello
// and Bye.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace keldo::test
{

class Wsdd_peer
{
  public:
    // listen: bind 3702 with address reuse and join 239.255.255.250. A
    // local address given is the one it sends from (another host's, on the
    // namespace's loopback).
    explicit Wsdd_peer(bool listen = false, const std::string& address = {})
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (!address.empty())
            ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        local.sin_port = htons(listen ? 3702 : 0);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
        if (listen)
        {
            ip_mreq request{};
            ::inet_pton(AF_INET, "239.255.255.250", &request.imr_multiaddr);
            request.imr_interface.s_addr = htonl(INADDR_ANY);
            ok_ = ok_ && ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) == 0;
        }
    }
    ~Wsdd_peer() { ::close(fd_); }
    Wsdd_peer(const Wsdd_peer&) = delete;
    Wsdd_peer& operator=(const Wsdd_peer&) = delete;

    bool ok() const { return ok_; }

    bool send(const std::string& text, const std::string& address = "239.255.255.250", int port = 3702) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        return ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
               static_cast<ssize_t>(text.size());
    }

    // The next datagram within the time, or none.
    std::optional<std::string> receive(std::chrono::milliseconds limit) const
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0)
            return std::nullopt;
        std::string buffer(65536, '\0');
        const auto n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < 0)
            return std::nullopt;
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }

    // The first datagram within the time that holds the text, or none.
    std::optional<std::string> receive_containing(const std::string& part,
                                                  std::chrono::milliseconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            const auto datagram = receive(left);
            if (!datagram)
                return std::nullopt;
            if (datagram->find(part) != std::string::npos)
                return datagram;
        }
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
};

// A SOAP 1.2 envelope with a WS-Addressing 2004/08 header: the action (none
// when empty), MessageID (none when empty), To the discovery URN, ReplyTo
// anonymous; and the body.
inline std::string wsdd_envelope(const std::string& action, const std::string& message_id,
                                 const std::string& body)
{
    std::string header;
    if (!action.empty())
        header += "<a:Action s:mustUnderstand=\"1\">http://schemas.xmlsoap.org/ws/2005/04/discovery/" +
                  action + "</a:Action>";
    if (!message_id.empty())
        header += "<a:MessageID>" + message_id + "</a:MessageID>";
    header +=
        "<a:ReplyTo><a:Address>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:Address>"
        "</a:ReplyTo><a:To s:mustUnderstand=\"1\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope "
           "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/device/wsdl\" "
           "xmlns:tdn=\"http://www.onvif.org/ver10/network/wsdl\"><s:Header>" +
           header + "</s:Header><s:Body>" + body + "</s:Body></s:Envelope>";
}

inline std::string wsdd_probe(const std::string& message_id, const std::string& types,
                              bool with_action = true)
{
    return wsdd_envelope(with_action ? "Probe" : "", message_id,
                         "<d:Probe><d:Types>" + types + "</d:Types></d:Probe>");
}

inline std::string wsdd_resolve(const std::string& message_id, const std::string& address)
{
    return wsdd_envelope("Resolve", message_id,
                         "<d:Resolve><a:EndpointReference><a:Address>" + address +
                             "</a:Address></a:EndpointReference></d:Resolve>");
}

} // namespace keldo::test
