// Arbitrary bytes as one datagram at the WS-Discovery target service: the
// serving pass of the target (read the envelope and header, dispatch to the
// WS-Discovery service, send the fault of a failed request) on a datagram
// context whose input and output are memory. The handler has logging on, so
// received matches are converted and written as text; its configuration is
// empty, so no answer waits for the plugin's random delay.
//
// A datagram is one message: the input is received in one read, and reading
// it again (a message that does not end in its datagram taking the next one
// in) aborts, and so does a datagram that costs more than the CPU budget of
// a bounded message.
#include "keldo/ext/gsoap/disco/conf/wsdd_server_event_handler.h"
#include "keldo/ext/gsoap/disco/service/impl/wsdd_service.h"
#include "keldo/ext/gsoap/util/input_bounds.h"
#include "keldo/ext/gsoap/wsdd/target_service.h"

#include "cpu_budget.h"
#include "soapH.h"
#include "wsaapi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

namespace conf = keldo::ext::gsoap::disco::conf;
namespace wsdd = keldo::ext::gsoap::wsdd;

namespace
{
const std::uint8_t* datagram = nullptr;
std::size_t datagram_size = 0;
int reads = 0;

size_t receive_datagram(struct soap*, char* buffer, size_t length)
{
    if (++reads > 1)
        std::abort();
    const std::size_t n = datagram_size < length ? datagram_size : length;
    std::memcpy(buffer, datagram, n);
    return n;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    datagram = data;
    datagram_size = size;
    reads = 0;
    static const auto configuration = std::make_shared<const wsdd::Wsdd_server_configuration>();
    conf::Wsdd_server_event_handler handler(configuration, "WSDD Server \"fuzz\"",
                                            {true, keldo::log::Severity::Debug});
    struct soap* soap = soap_new1(SOAP_IO_UDP);
    soap->frecv = receive_datagram;
    // The limits that the program's contexts apply (Soap::start, and the
    // input bounds of every served context).
    soap->recv_maxlength = 8 * 1024 * 1024;
    soap->maxlevel = 64;
    keldo::ext::gsoap::util::bound_input(soap);
    soap_register_plugin(soap, soap_wsa);
    soap->user = &handler;
    std::ostringstream out;
    soap->os = &out;
    {
        keldo::ext::gsoap::disco::service::impl::Wsdd_service service(soap);
        const keldo::fuzz::Cpu_budget budget;
        try
        {
            if (soap_begin_serve(soap) == SOAP_OK)
                soap->error = service.dispatch();
        }
        catch (const std::exception&)
        {
        }
        if (soap->error != SOAP_OK)
            soap_send_fault(soap);
        budget.check();
    }
    soap->os = nullptr;
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    return 0;
}
