// A WS-Addressing 1.0 endpoint reference (schema wsa5): the address of a
// subscription with its (here always empty) parameters and extensions.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct wsa5__EndpointReferenceType;
struct soap;

namespace keldo::ext::gsoap::onvif::data::wsa5
{

// Reference parameters and metadata: their extra elements as XML texts.
struct Reference_parameters_type
{
    std::vector<std::string> any;
};

struct Metadata_type
{
    std::vector<std::string> any;
};

struct Endpoint_reference_type
{
    explicit Endpoint_reference_type(std::string address) : address(std::move(address)) {}
    explicit Endpoint_reference_type(const wsa5__EndpointReferenceType& soap);

    // Writes the reference into a gSOAP structure (texts copied into the
    // context); parameters, metadata, extra elements and the extra attribute
    // only when present.
    void fill_soap(struct soap* soap, wsa5__EndpointReferenceType& reference) const;
    wsa5__EndpointReferenceType* to_soap(struct soap* soap) const;

    std::string address;
    std::shared_ptr<Reference_parameters_type> reference_parameters;
    std::shared_ptr<Metadata_type> metadata;
    std::vector<std::string> any;
    std::optional<std::string> any_attribute;
};

} // namespace keldo::ext::gsoap::onvif::data::wsa5
