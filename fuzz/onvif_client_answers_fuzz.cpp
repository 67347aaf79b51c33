// Arbitrary bytes as what an ONVIF device answers the program's ONVIF
// clients: the HTTP response head and the SOAP envelope of one call, read by
// gSOAP's HTTP client and the generated deserializers and converted by the
// client layer into its value types, as a real call does it; the request goes
// nowhere. The first byte picks the call. Missing required elements end in
// the value types' exception, which is what the clients report. Reading one
// answer stays within the CPU budget of a bounded message.
#include "keldo/ext/gsoap/data/required_element_missing.h"
#include "keldo/ext/gsoap/onvif/client/onvif_device_connection.h"
#include "keldo/ext/gsoap/util/input_bounds.h"

#include "cpu_budget.h"
#include "gsoap_without_network.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace client = keldo::ext::gsoap::onvif::client;

namespace
{

// The device's answer, handed to gSOAP in reads of at most 1000 bytes.
struct Answer
{
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
};
Answer answer;

int send_nowhere(struct soap*, const char*, std::size_t) { return SOAP_OK; }
std::size_t receive_answer(struct soap*, char* buffer, std::size_t size)
{
    const std::size_t n = std::min({size, answer.size - answer.at, std::size_t{1000}});
    std::memcpy(buffer, answer.data + answer.at, n);
    answer.at += n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static client::Onvif_binding_set* const bindings = []
    {
        auto* set = new client::Onvif_binding_set("http://127.0.0.1:8080/onvif/device_service");
        struct soap* context = set->soap().context();
        keldo::fuzz::use_target_io(context, send_nowhere, receive_answer);
        // The answers pass the context's input bounds, as from a socket.
        keldo::ext::gsoap::util::bound_input(context, keldo::ext::gsoap::util::input_bounds(context));
        set->device().set_credentials("admin", "password");
        set->media().set_credentials("admin", "password");
        return set;
    }();
    answer = Answer{reinterpret_cast<const char*>(data) + 1, size - 1, 0};
    const keldo::fuzz::Cpu_budget budget;
    try
    {
        switch (data[0] % 7)
        {
        case 0:
            (void)bindings->device().get_capabilities();
            break;
        case 1:
            (void)bindings->device().get_hostname();
            break;
        case 2:
            (void)bindings->media().get_profile("cam1");
            break;
        case 3:
            (void)bindings->media().get_profiles();
            break;
        case 4:
            (void)bindings->media().get_video_encoder_configuration_options();
            break;
        case 5:
            (void)bindings->media().get_stream_uri("cam1");
            break;
        default:
            (void)bindings->ptz().stop(keldo::ext::gsoap::onvif::data::tptz::Stop("cam1", true, std::nullopt));
            break;
        }
    }
    catch (const keldo::ext::gsoap::data::Required_element_missing&)
    {
    }
    budget.check();
    // Every call starts on a connection of its own, as after a device's close.
    bindings->soap().context()->socket = SOAP_INVALID_SOCKET;
    return 0;
}
