// The two entity bases of the ONVIF value types: physical entities with a
// token, and configurations with name, use count and token.
#pragma once

#include <cstdint>
#include <string>

class tt__ConfigurationEntity;
struct soap;

namespace keldo::ext::gsoap::onvif::data::tt
{

// Base of video sources, PTZ nodes, relay outputs, digital inputs and network
// interfaces.
struct Device_entity
{
    explicit Device_entity(std::string token) : token(std::move(token)) {}
    virtual ~Device_entity() = default;

    std::string token;
};

// Base of configurations. A configuration that the device makes manages its
// use count (use_count_managed 1, use count 0); one converted from a request
// keeps the request's use count (use_count_managed 0).
struct Configuration_entity
{
    Configuration_entity(std::string name, std::string token);
    Configuration_entity(std::int32_t use_count_managed, std::string name, std::int32_t use_count,
                         std::string token);
    explicit Configuration_entity(const tt__ConfigurationEntity& soap);
    virtual ~Configuration_entity() = default;

    // Takes over a request's configuration before the service stores it: the
    // name, and the use count and token unless this one manages its count.
    void assign_from_request(const Configuration_entity& request);
    void add_use() { ++use_count; }
    void remove_use() { --use_count; }

    // Writes the entity fields into a gSOAP configuration.
    void fill_soap(tt__ConfigurationEntity& soap) const;

    std::int32_t use_count_managed;
    std::string name;
    std::int32_t use_count;
    std::string token;
};

} // namespace keldo::ext::gsoap::onvif::data::tt
