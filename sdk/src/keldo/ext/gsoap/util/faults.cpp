/*
 * Turns a subcode, an optional second subcode and a reason into a SOAP fault on the given context.
 * The sender and receiver entry points all go through one helper, which sets the fault first, then
 * nests the second subcode in it, then logs. The answers for operations that are not offered touch
 * no context: they log the text and return the no-method result.
 */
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
    // The node and its text are allocated in the context, so they live as long as its managed data
    // and nothing here frees them.
    SOAP_ENV__Code* nested = soap_new_SOAP_ENV__Code(soap);
    nested->SOAP_ENV__Value = soap_strdup(soap, second_subcode.c_str());
    soap->fault->SOAP_ENV__Code->SOAP_ENV__Subcode->SOAP_ENV__Subcode = nested;
}

// Sets the fault (kind "sender" or "receiver") and logs it at Debug.
int respond(struct soap* soap, const std::string& kind, const std::string* second_subcode,
            const std::string& subcode, const std::string& reason)
{
    // Must come before the nesting, which needs the fault that this call creates. Any kind other
    // than "receiver" gives a sender fault.
    const int result = kind == "receiver"
                           ? soap_receiver_fault_subcode(soap, subcode.c_str(), reason.c_str(), nullptr)
                           : soap_sender_fault_subcode(soap, subcode.c_str(), reason.c_str(), nullptr);
    std::string codes = subcode;
    if (second_subcode)
    {
        nest_second_subcode(soap, *second_subcode);
        // The log names both codes, as in "a, b", even when the fault had no place to nest the
        // second.
        codes += ", " + *second_subcode;
    }
    keldo::log::log_message(Severity::Debug,
                            "SOAP Server: Responding with " + kind + " fault " + codes + ": " + reason);
    return result;
}
} // namespace

int respond_with_receiver_fault(struct soap* soap, const std::string& subcode,
                                const std::string& second_subcode, const std::string& reason)
{
    return respond(soap, "receiver", &second_subcode, subcode, reason);
}

int respond_with_sender_fault(struct soap* soap, const std::string& subcode,
                              const std::string& second_subcode, const std::string& reason)
{
    return respond(soap, "sender", &second_subcode, subcode, reason);
}

int respond_with_sender_fault(struct soap* soap, const std::string& subcode, const std::string& reason)
{
    return respond(soap, "sender", nullptr, subcode, reason);
}

int report_not_implemented(const std::string& text)
{
    keldo::log::log_message(Severity::Warning,
                            "Mandatory ONVIF profile S function not implemented:\n" + text);
    // Gsoap_server takes this result from a service's dispatch as "element not known" and asks its
    // next service.
    return soap_no_method;
}

int report_device_io_not_implemented(const std::string& text)
{
    keldo::log::log_message(Severity::Info, "ONVIF profile S device IO function not implemented:\n" + text);
    return soap_no_method;
}

} // namespace keldo::ext::gsoap::util
