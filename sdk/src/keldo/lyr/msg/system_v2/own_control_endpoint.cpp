#include "keldo/lyr/msg/system_v2/own_control_endpoint.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <limits.h>
#include <mutex>

namespace keldo::lyr::msg::system_v2
{

namespace
{

std::mutex& endpoint_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& recorded_endpoint()
{
    static std::optional<std::string> endpoint;
    return endpoint;
}

// Lower case, without the brackets of an IPv6 address.
std::string normal_host(std::string host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

bool is_loopback(const std::string& host)
{
    return host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1";
}

bool is_wildcard(const std::string& host)
{
    return host == "*" || host == "0.0.0.0" || host == "::";
}

bool is_own(const std::string& host, const std::vector<std::string>& own_names)
{
    return is_loopback(host) || is_wildcard(host) ||
           std::any_of(own_names.begin(), own_names.end(),
                       [&](const std::string& name) { return normal_host(name) == host; });
}

} // namespace

void set_own_control_endpoint(const std::string& endpoint)
{
    const std::lock_guard<std::mutex> lock(endpoint_mutex());
    recorded_endpoint() = endpoint;
}

std::optional<std::string> own_control_endpoint()
{
    const std::lock_guard<std::mutex> lock(endpoint_mutex());
    return recorded_endpoint();
}

std::vector<std::string> own_host_names()
{
    std::vector<std::string> names;
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0')
        names.emplace_back(name);
    ifaddrs* addresses = nullptr;
    if (::getifaddrs(&addresses) != 0)
        return names;
    for (const ifaddrs* entry = addresses; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        const void* address = nullptr;
        if (entry->ifa_addr->sa_family == AF_INET)
            address = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        else if (entry->ifa_addr->sa_family == AF_INET6)
            address = &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
        if (address != nullptr && ::inet_ntop(entry->ifa_addr->sa_family, address, text, sizeof text))
            names.emplace_back(text);
    }
    ::freeifaddrs(addresses);
    return names;
}

bool names_endpoint(const std::string& endpoint, const std::string& host, std::uint32_t port,
                    const std::vector<std::string>& own_names)
{
    const std::string scheme = "tcp://";
    if (endpoint.rfind(scheme, 0) != 0)
        return false;
    const std::string authority =
        endpoint.substr(scheme.size(), endpoint.find('/', scheme.size()) - scheme.size());
    const auto colon = authority.rfind(':');
    if (colon == std::string::npos || authority.substr(colon + 1) != std::to_string(port))
        return false;
    const std::string bound = normal_host(authority.substr(0, colon));
    const std::string given = normal_host(host);
    if (given.empty())
        return false;
    return given == bound || (is_own(given, own_names) && is_own(bound, own_names));
}

bool names_own_control_endpoint(const std::string& host, std::uint32_t port)
{
    const auto endpoint = own_control_endpoint();
    return endpoint && names_endpoint(*endpoint, host, port, own_host_names());
}

} // namespace keldo::lyr::msg::system_v2
