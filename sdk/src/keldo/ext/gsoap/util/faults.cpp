#include "keldo/ext/gsoap/util/faults.h"

#include "keldo/log/logger.h"

#include "soapH.h"

namespace keldo::ext::gsoap::util
{

namespace
{
using keldo::log::Severity;

// Hangs a copy of the second subcode below the fault's first subcode. SOAP
// 1.1 faults have no subcodes (the first one is their fault code).
void nest_second_subcode(struct soap* soap, const std::string& second_subcode)
{
    if (!soap->fault || !soap->fault->SOAP_ENV__Code || !soap->fault->SOAP_ENV__Code->SOAP_ENV__Subcode)
        return;
    SOAP_ENV__Code* nested = soap_new_SOAP_ENV__Code(soap);
    nested->SOAP_ENV__Value = soap_strdup(soap, second_subcode.c_str());
    soap->fault->SOAP_ENV__Code->SOAP_ENV__Subcode->SOAP_ENV__Subcode = nested;
}
} // namespace

int respond_with_receiver_fault(struct soap* soap, const std::string& subcode,
                                const std::string& second_subcode, const std::string& reason)
{
    const int result = soap_receiver_fault_subcode(soap, subcode.c_str(), reason.c_str(), nullptr);
    nest_second_subcode(soap, second_subcode);
    keldo::log::log_message(Severity::Debug, "SOAP Server: Responding with receiver fault " + subcode + ", " +
                                                 second_subcode + ": " + reason);
    return result;
}

int respond_with_sender_fault(struct soap* soap, const std::string& subcode,
                              const std::string& second_subcode, const std::string& reason)
{
    const int result = soap_sender_fault_subcode(soap, subcode.c_str(), reason.c_str(), nullptr);
    nest_second_subcode(soap, second_subcode);
    keldo::log::log_message(Severity::Debug, "SOAP Server: Responding with sender fault " + subcode + ", " +
                                                 second_subcode + ": " + reason);
    return result;
}

int respond_with_sender_fault(struct soap* soap, const std::string& subcode, const std::string& reason)
{
    const int result = soap_sender_fault_subcode(soap, subcode.c_str(), reason.c_str(), nullptr);
    keldo::log::log_message(Severity::Debug,
                            "SOAP Server: Responding with sender fault " + subcode + ": " + reason);
    return result;
}

int report_not_implemented(const std::string& text)
{
    keldo::log::log_message(Severity::Warning,
                            "Mandatory ONVIF profile S function not implemented:\n" + text);
    return soap_no_method;
}

int report_device_io_not_implemented(const std::string& text)
{
    keldo::log::log_message(Severity::Info, "ONVIF profile S device IO function not implemented:\n" + text);
    return soap_no_method;
}

} // namespace keldo::ext::gsoap::util
