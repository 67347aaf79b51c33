// The DNS message of multicast DNS (RFC 1035 wire form with the mDNS
// unicast-response and cache-flush bits of RFC 6762) and its encoder and
// decoder with name compression. Plain C++, so that it can be fuzzed and
// tested without an event loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::ext::qmdnsengine
{

// Record types that the layer reads and writes; any other type keeps its
// data as raw bytes.
enum Dns_type : std::uint16_t
{
    dns_type_a = 1,
    dns_type_ptr = 12,
    dns_type_txt = 16,
    dns_type_aaaa = 28,
    dns_type_srv = 33,
    dns_type_nsec = 47,
    dns_type_any = 255,
};

// Names are texts of dot-separated labels with a final dot ("box.local.").
struct Dns_query
{
    std::string name;
    std::uint16_t type = 0;
    bool unicast_response = false; // the top bit of the class (QU)
};

struct Dns_record
{
    std::string name;
    std::uint16_t type = 0;
    bool flush_cache = false; // the top bit of the class
    std::uint32_t ttl = 0;
    std::array<std::uint8_t, 4> ipv4{};  // A
    std::array<std::uint8_t, 16> ipv6{}; // AAAA
    std::string target;                  // PTR, SRV
    std::uint16_t priority = 0;          // SRV
    std::uint16_t weight = 0;            // SRV
    std::uint16_t port = 0;              // SRV
    // TXT, in their order: "key=value" strings; a string without "=" (a
    // flag) is read as a key with an empty value, and written as "key=".
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::uint8_t> raw; // any other type (NSEC included)
};

struct Dns_message
{
    std::uint16_t id = 0;
    bool response = false;
    bool truncated = false;
    std::vector<Dns_query> queries;
    std::vector<Dns_record> answers;
    std::vector<Dns_record> authorities;
    std::vector<Dns_record> additionals;
};

// The wire form of the message, with every name compressed against the
// names before it; empty when a name cannot be encoded (an empty label
// inside it, a label longer than 63 bytes, more than 255 bytes in all) or
// a TXT string is longer than 255 bytes.
std::optional<std::vector<std::uint8_t>> encode_message(const Dns_message& message);

// The message of a datagram; empty when the bytes are not a well-formed
// message: cut short, a section count beyond the data, a record whose data
// runs past its length, a compression pointer that does not point before
// itself (which rules out loops), a reserved label type, or a name longer
// than 255 bytes.
std::optional<Dns_message> decode_message(const std::uint8_t* data, std::size_t size);

// Case-insensitive comparison of names (ASCII letters, as DNS compares them).
bool same_name(const std::string& a, const std::string& b);

} // namespace keldo::ext::qmdnsengine
