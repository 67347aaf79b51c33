#include "keldo/ext/gsoap/disco/data/wsa.h"

namespace keldo::ext::gsoap::disco::data::wsa
{

namespace
{

void write_any(std::ostream& out, const std::vector<std::string>& any)
{
    out << "any (size = " << any.size() << "){\n";
    for (const auto& element : any)
        out << '\'' << element << "'\n";
    out << "}\n";
}

} // namespace

std::ostream& operator<<(std::ostream& out, const Reference_properties_type& value)
{
    out << "keldo::ext::gsoap::disco::data::wsa::Reference_properties_type{\n";
    write_any(out, value.any);
    return out << "}\n";
}

std::ostream& operator<<(std::ostream& out, const Reference_parameters_type& value)
{
    out << "keldo::ext::gsoap::disco::data::wsa::Reference_parameters_type{\n";
    write_any(out, value.any);
    return out << "}\n";
}

std::ostream& operator<<(std::ostream& out, const Service_name_type& value)
{
    out << "keldo::ext::gsoap::disco::data::wsa::Service_name_type{\n";
    out << "item = '" << value.item << "'\n";
    if (value.port_name)
        out << "port name = '" << *value.port_name << "'\n";
    if (value.any_attribute)
        out << "any attribute = '" << *value.any_attribute << "'\n";
    return out << "}\n";
}

std::ostream& operator<<(std::ostream& out, const Endpoint_reference_type& value)
{
    out << "keldo::ext::gsoap::disco::data::wsa::Endpoint_reference_type{\n";
    out << "address = '" << value.address << "'\n";
    // An inner record's first line continues the label's line.
    if (value.reference_properties)
        out << "reference properties = " << *value.reference_properties;
    if (value.reference_parameters)
        out << "reference parameters = " << *value.reference_parameters;
    if (value.port_type)
        out << "port type = '" << *value.port_type << "'\n";
    if (value.service_name)
        out << "service name = " << *value.service_name;
    write_any(out, value.any);
    if (value.any_attribute)
        out << "any attribute = '" << *value.any_attribute << "'\n";
    return out << "}\n";
}

} // namespace keldo::ext::gsoap::disco::data::wsa
