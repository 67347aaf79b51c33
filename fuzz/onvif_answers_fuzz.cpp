// Arbitrary bytes as an ONVIF device's answer: the first byte picks the
// answer (GetCapabilities, GetProfile, GetVideoEncoderConfigurationOptions),
// the rest is read through gSOAP's in-memory input and converted as the
// clients convert it. Missing required elements end in the value types'
// exception, which is what the clients report.
#include "keldo/ext/gsoap/data/required_element_missing.h"
#include "keldo/ext/gsoap/onvif/data/tt/capabilities.h"
#include "keldo/ext/gsoap/onvif/data/tt/options.h"
#include "keldo/ext/gsoap/onvif/data/tt/profile.h"

#include "soapH.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace tt = keldo::ext::gsoap::onvif::data::tt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    struct soap* soap = soap_new();
    // The limits that the program's contexts apply (Soap::start).
    soap->recv_maxlength = 8 * 1024 * 1024;
    soap->maxlevel = 64;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    soap->is = &in;
    try
    {
        switch (data[0] % 3)
        {
        case 0:
        {
            auto* r = soap_new__tds__GetCapabilitiesResponse(soap);
            if (soap_read__tds__GetCapabilitiesResponse(soap, r) == SOAP_OK && r->Capabilities)
                tt::Capabilities capabilities(*r->Capabilities);
            break;
        }
        case 1:
        {
            auto* r = soap_new__trt__GetProfileResponse(soap);
            if (soap_read__trt__GetProfileResponse(soap, r) == SOAP_OK && r->Profile)
                tt::Profile profile(*r->Profile);
            break;
        }
        default:
        {
            auto* r = soap_new__trt__GetVideoEncoderConfigurationOptionsResponse(soap);
            if (soap_read__trt__GetVideoEncoderConfigurationOptionsResponse(soap, r) == SOAP_OK && r->Options)
                tt::Video_encoder_configuration_options options(*r->Options);
            break;
        }
        }
    }
    catch (const keldo::ext::gsoap::data::Required_element_missing&)
    {
    }
    soap->is = nullptr;
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    return 0;
}
