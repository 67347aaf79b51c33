// A library that links keldo::gsoap by itself, loaded by the library test
// into a process that has its own link to it: it writes a video resolution
// through the bindings and reports the namespace table it sees.
#include "keldo/ext/gsoap/onvif/data/tt/media.h"

#include "soapH.h"

#include <cstring>
#include <sstream>
#include <string>

extern "C" __attribute__((visibility("default"))) const void* keldo_test_gsoap_namespaces()
{
    return namespaces;
}

extern "C" __attribute__((visibility("default"))) int keldo_test_gsoap_write_resolution(char* out, int size)
{
    struct soap* soap = soap_new();
    std::ostringstream text;
    soap->os = &text;
    const tt__VideoResolution* r =
        keldo::ext::gsoap::onvif::data::tt::Video_resolution(640, 480).to_soap(soap);
    const int error = soap_write_tt__VideoResolution(soap, r);
    soap->os = nullptr;
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    const std::string xml = text.str();
    std::strncpy(out, xml.c_str(), static_cast<std::size_t>(size) - 1);
    out[size - 1] = '\0';
    return error;
}
