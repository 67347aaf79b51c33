/*
 * Derives what callers need from one discovery announcement without changing it. The version is
 * the base value: the kind and the fallback icon are computed from it. Equality and hash both rest
 * on host name and system type, so they can serve together in hashed containers and must be
 * changed together.
 */
#include "keldo/lyr/msg/sys/discovered_system.h"

#include "keldo/cmp/service_lookup.h"
#include "keldo/cmp/system_services.h"
#include "keldo/log/logger.h"
#include "keldo/system_type.h"
#include "keldo/util/uri_parser.h"

namespace keldo::lyr::msg::sys
{

namespace
{
// FNV-1a: xor the byte in first, then multiply. With no bytes the result is the starting constant.
std::uint64_t fnv1a(const unsigned char* bytes, std::size_t count)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < count; ++i)
    {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The 64-bit combine step of MurmurHash2.
void hash_combine(std::uint64_t& seed, std::uint64_t value)
{
    const std::uint64_t m = 0xc6a4a7935bd1e995ull;
    value *= m;
    value ^= value >> 47;
    value *= m;
    seed ^= value;
    seed *= m;
    // With seed 0 and value 0 every product above stays 0; this addition is what makes the result
    // nonzero.
    seed += 0xe6546b64;
}
} // namespace

std::uint32_t discovered_system_version(const Discovered_system& system)
{
    if (system.system() == Discovered_system::SystemV1)
        return 1;
    if (system.system() != Discovered_system::SystemV2)
        return 0;
    // An absent field must be told from an explicit 0: absent gives version 2, while 0 falls
    // through to 4.
    if (!system.has_system_version() || system.system_version() == 1)
        return 2;
    if (system.system_version() == 2)
        return 3;
    if (system.system_version() != 0)
        KELDO_LOG(Warning, "Unknown System V2.");
    return 4;
}

std::uint32_t discovered_system_kind(const Discovered_system& system)
{
    return system_kind_of_version(discovered_system_version(system));
}

std::pair<std::string, bool> discovered_system_display_name(const Discovered_system& system,
                                                            const std::string& reference_guid)
{
    // Requires a guid to be present, since an unset one reads as an empty string and would match
    // an empty reference.
    if (system.has_guid() && system.guid() == reference_guid)
        return {"This system", true};
    return {system.has_name() ? system.name() : system.hostname(), false};
}

std::string discovered_system_icon(const Discovered_system& system)
{
    if (system.has_svg_icon() && !system.svg_icon().empty())
        return system.svg_icon();
    return cmp::system_icon(static_cast<std::int32_t>(discovered_system_version(system)));
}

bool same_discovered_system(const Discovered_system& a, const Discovered_system& b)
{
    return a.hostname() == b.hostname() && a.system() == b.system();
}

std::uint64_t discovered_system_hash(const Discovered_system& system)
{
    std::uint64_t seed = 0;
    const std::string& host = system.hostname();
    hash_combine(seed, fnv1a(reinterpret_cast<const unsigned char*>(host.data()), host.size()));
    const auto type = static_cast<std::uint32_t>(system.system());
    // Shifts split the type lowest byte first, so the hash does not depend on the machine's byte
    // order: 0x01020304 gives 04, 03, 02, 01.
    const unsigned char bytes[4] = {static_cast<unsigned char>(type), static_cast<unsigned char>(type >> 8),
                                    static_cast<unsigned char>(type >> 16),
                                    static_cast<unsigned char>(type >> 24)};
    hash_combine(seed, fnv1a(bytes, sizeof(bytes)));
    return seed;
}

std::string discovered_system_control_url(const Discovered_system& system)
{
    if (!system.has_hostname())
        return std::string();
    for (const auto& service : system.services())
    {
        if (!cmp::is_control_service(service))
            continue;
        try
        {
            const util::Uri_parser uri(service.url());
            return util::make_endpoint_address(uri.scheme(), system.hostname(), uri.port());
        }
        catch (const std::exception& e)
        {
            // A query that does not parse: the system has no usable control URL.
            log::log_exception(log::Severity::Warning, e);
            return std::string();
        }
    }
    return std::string();
}

} // namespace keldo::lyr::msg::sys
