// SOAP faults that a service answers with (code, subcode, optional nested
// subcode, reason; each logged at Debug) and the answers of operations that
// are not offered.
#pragma once

#include <string>

struct soap;

namespace keldo::ext::gsoap::util
{

// gSOAP's results of a service operation.
constexpr int soap_ok = 0;
constexpr int soap_fault = 12;
constexpr int soap_no_method = 13;

// A receiver (SOAP 1.1: server) fault with the subcode, the second subcode
// nested inside it, and the reason; returns 12. The texts are copied into the
// context.
int respond_with_receiver_fault(struct soap* soap, const std::string& subcode,
                                const std::string& second_subcode, const std::string& reason);
// The same as a sender (SOAP 1.1: client) fault.
int respond_with_sender_fault(struct soap* soap, const std::string& subcode,
                              const std::string& second_subcode, const std::string& reason);
// A sender fault with one subcode.
int respond_with_sender_fault(struct soap* soap, const std::string& subcode, const std::string& reason);

// Logs "Mandatory ONVIF profile S function not implemented:\n<text>" at
// Warning and returns 13.
int report_not_implemented(const std::string& text);
// Logs "ONVIF profile S device IO function not implemented:\n<text>" at Info
// and returns 13.
int report_device_io_not_implemented(const std::string& text);

} // namespace keldo::ext::gsoap::util
