// OSC packets and SLIP frames built by the tests: oscsend (liblo) encodes
// the messages it can send; bundles and malformed packets are put together
// here from their parts.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace keldo::test
{

using Bytes = std::vector<std::uint8_t>;

// The packet that `oscsend` sends for the address, types and values.
inline Bytes oscsend(const std::string& address, const std::string& types, const std::string& values)
{
    const int socket_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    socklen_t length = sizeof(local);
    ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&local), &length);
    timeval limit{5, 0};
    ::setsockopt(socket_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    const std::string command = "oscsend osc.udp://127.0.0.1:" + std::to_string(ntohs(local.sin_port)) +
                                " '" + address + "' " + types + " " + values;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Bytes packet(4096);
    const auto n = ::recv(socket_fd, packet.data(), packet.size(), 0);
    ::close(socket_fd);
    EXPECT_GT(n, 0) << command;
    packet.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return packet;
}

inline Bytes osc_string(const std::string& text)
{
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
    return bytes;
}

inline Bytes big_endian(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

inline Bytes floats(const std::vector<float>& values)
{
    Bytes bytes;
    for (const float v : values)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof(bits));
        const Bytes b = big_endian(bits);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return bytes;
}

inline Bytes joined(std::vector<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline Bytes osc_message(const std::string& address, const std::string& tags, const Bytes& arguments)
{
    return joined({osc_string(address), osc_string("," + tags), arguments});
}

// "#bundle", time tag 1, and each element with its size.
inline Bytes osc_bundle(const std::vector<Bytes>& elements, std::vector<std::int32_t> sizes = {})
{
    Bytes bundle = joined({osc_string("#bundle"), big_endian(0), big_endian(1)});
    for (std::size_t i = 0; i < elements.size(); ++i)
    {
        const auto size = i < sizes.size() ? sizes[i] : static_cast<std::int32_t>(elements[i].size());
        bundle = joined({bundle, big_endian(static_cast<std::uint32_t>(size)), elements[i]});
    }
    return bundle;
}

// The packet with END and ESC escaped, and an END behind it.
inline Bytes slip(const Bytes& packet)
{
    Bytes frame;
    for (const std::uint8_t b : packet)
    {
        if (b == 0xC0)
            frame.insert(frame.end(), {0xDB, 0xDC});
        else if (b == 0xDB)
            frame.insert(frame.end(), {0xDB, 0xDD});
        else
            frame.push_back(b);
    }
    frame.push_back(0xC0);
    return frame;
}

} // namespace keldo::test
