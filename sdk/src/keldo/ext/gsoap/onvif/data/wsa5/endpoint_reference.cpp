/*
 * Converts a WS-Addressing endpoint reference between gSOAP's C-style structure and C++ strings,
 * vectors and shared pointers. Reading copies every text out of the soap object, and writing
 * copies them into memory of the soap context, so neither side depends on the other's lifetime.
 * The two list helpers serve the open XML content at all three places where it occurs.
 */
#include "keldo/ext/gsoap/onvif/data/wsa5/endpoint_reference.h"

#include "keldo/ext/gsoap/onvif/data/soap_values.h"

namespace keldo::ext::gsoap::onvif::data::wsa5
{

namespace
{
// A list of XML texts as gSOAP's (size, array of texts).
void texts_to_soap(struct soap* soap, const std::vector<std::string>& texts, int& size, char**& array)
{
    // Both outputs are set before the early return, so an empty list yields size 0 and a null
    // array.
    size = static_cast<int>(texts.size());
    array = nullptr;
    if (texts.empty())
        return;
    array = static_cast<char**>(soap_malloc(soap, texts.size() * sizeof(char*)));
    for (std::size_t i = 0; i < texts.size(); ++i)
        array[i] = soap_strdup(soap, texts[i].c_str());
}

// A null array gives an empty list and null entries are skipped, so the result can be shorter than
// size: "a", null, "b" with size 3 gives two texts.
std::vector<std::string> texts_from_soap(int size, char* const* array)
{
    std::vector<std::string> texts;
    for (int i = 0; array && i < size; ++i)
        if (array[i])
            texts.emplace_back(array[i]);
    return texts;
}
} // namespace

// Address may be null, and a std::string must not be built from a null pointer.
Endpoint_reference_type::Endpoint_reference_type(const wsa5__EndpointReferenceType& soap)
    : address(soap.Address ? soap.Address : ""), any(texts_from_soap(soap.__size, soap.__any))
{
    // A present but empty element still creates an object, which keeps it apart from an absent one
    // when it is written back.
    if (soap.ReferenceParameters)
        reference_parameters = std::make_shared<Reference_parameters_type>(Reference_parameters_type{
            texts_from_soap(soap.ReferenceParameters->__size, soap.ReferenceParameters->__any)});
    if (soap.Metadata)
        metadata = std::make_shared<Metadata_type>(
            Metadata_type{texts_from_soap(soap.Metadata->__size, soap.Metadata->__any)});
    if (soap.__anyAttribute)
        any_attribute = soap.__anyAttribute;
}

// Fills a structure the caller provides and sets every pointer, to null where a part is absent, so
// no earlier content remains.
void Endpoint_reference_type::fill_soap(struct soap* soap, wsa5__EndpointReferenceType& reference) const
{
    reference.Address = soap_strdup(soap, address.c_str());
    reference.ReferenceParameters = nullptr;
    if (reference_parameters)
    {
        reference.ReferenceParameters = soap_new_wsa5__ReferenceParametersType(soap);
        texts_to_soap(soap, reference_parameters->any, reference.ReferenceParameters->__size,
                      reference.ReferenceParameters->__any);
    }
    reference.Metadata = nullptr;
    if (metadata)
    {
        reference.Metadata = soap_new_wsa5__MetadataType(soap);
        texts_to_soap(soap, metadata->any, reference.Metadata->__size, reference.Metadata->__any);
    }
    texts_to_soap(soap, any, reference.__size, reference.__any);
    reference.__anyAttribute = any_attribute ? soap_strdup(soap, any_attribute->c_str()) : nullptr;
}

wsa5__EndpointReferenceType* Endpoint_reference_type::to_soap(struct soap* soap) const
{
    auto* r = soap_new_wsa5__EndpointReferenceType(soap);
    fill_soap(soap, *r);
    return r;
}

} // namespace keldo::ext::gsoap::onvif::data::wsa5
