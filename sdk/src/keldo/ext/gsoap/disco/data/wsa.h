// WS-Addressing 2004/08 endpoint references as value records of their own:
// the parts of a decoded WS-Discovery message that outlive its gSOAP context.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace keldo::ext::gsoap::disco::data::wsa
{

struct Reference_properties_type
{
    std::vector<std::string> any;
};

struct Reference_parameters_type
{
    std::vector<std::string> any;
};

struct Service_name_type
{
    std::string item;
    std::optional<std::string> any_attribute;
    std::optional<std::string> port_name;
};

struct Endpoint_reference_type
{
    std::vector<std::string> any;
    std::optional<std::string> any_attribute;
    std::string address;
    std::shared_ptr<Reference_properties_type> reference_properties;
    std::shared_ptr<Reference_parameters_type> reference_parameters;
    std::optional<std::string> port_type;
    std::shared_ptr<Service_name_type> service_name;
};

std::ostream& operator<<(std::ostream& out, const Reference_properties_type& value);
std::ostream& operator<<(std::ostream& out, const Reference_parameters_type& value);
std::ostream& operator<<(std::ostream& out, const Service_name_type& value);
std::ostream& operator<<(std::ostream& out, const Endpoint_reference_type& value);

} // namespace keldo::ext::gsoap::disco::data::wsa

#pragma GCC visibility pop
