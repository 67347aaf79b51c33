// Arbitrary bytes as what an ONVIF device answers the program's ONVIF
// clients: the HTTP response head and the SOAP envelope of one call, read by
// gSOAP's HTTP client and the generated deserializers and converted by the
// client layer into its value types, as a real call does it; the request goes
// nowhere. The first byte picks the call. Missing required elements end in
// the value types' exception, which is what the clients report. Reading one
// answer stays within the CPU budget of a bounded message. An answer whose
// body does not begin as XML (after blanks and a byte order mark) is no
// device answer, whatever follows: a call that took one as its result
// aborts. gSOAP itself turns down text in front of the envelope, but it reads
// an envelope wrapped in a DIME record (a body that begins with the record's
// binary header) or in MIME parts (a multipart/related body that begins with
// "--" and its boundary) as the answer; only the input bounds refuse those.
#include "keldo/ext/gsoap/data/required_element_missing.h"
#include "keldo/ext/gsoap/onvif/client/onvif_device_connection.h"
#include "keldo/ext/gsoap/util/input_bounds.h"

#include "cpu_budget.h"
#include "gsoap_http_head.h"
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

// Whether the answer is one plain HTTP success (a single head, lines ended by
// CRLF, a body neither chunked nor compressed as gSOAP reads the head's field
// names) whose body begins with a byte that no XML document begins with.
// Other answers are not judged here.
bool plain_answer_with_non_xml_body(const std::string& text)
{
    const std::size_t head_end = text.find("\r\n\r\n");
    if (head_end == std::string::npos || text.rfind("HTTP/1.", 0) != 0 || text.size() < 12 || text[8] != ' ' ||
        text[9] != '2')
        return false;
    const auto lines = keldo::fuzz::gsoap_head_lines(text.substr(0, head_end));
    if (!lines || !keldo::fuzz::gsoap_field_values(*lines, "Transfer-Encoding").empty() ||
        !keldo::fuzz::gsoap_field_values(*lines, "Content-Encoding").empty())
        return false;
    for (std::size_t i = head_end + 4; i < text.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xef || c == 0xbb || c == 0xbf)
            continue;
        return c != '<';
    }
    return false;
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
    const bool non_xml = plain_answer_with_non_xml_body(std::string(answer.data, answer.size));
    const keldo::fuzz::Cpu_budget budget;
    bool taken = false;
    try
    {
        switch (data[0] % 7)
        {
        case 0:
            taken = bindings->device().get_capabilities() != nullptr;
            break;
        case 1:
            taken = bindings->device().get_hostname() != nullptr;
            break;
        case 2:
            taken = bindings->media().get_profile("cam1") != nullptr;
            break;
        case 3:
            taken = bindings->media().get_profiles() != nullptr;
            break;
        case 4:
            taken = bindings->media().get_video_encoder_configuration_options() != nullptr;
            break;
        case 5:
            taken = bindings->media().get_stream_uri("cam1") != nullptr;
            break;
        default:
            taken = bindings->ptz().stop(keldo::ext::gsoap::onvif::data::tptz::Stop("cam1", true, std::nullopt));
            break;
        }
    }
    catch (const keldo::ext::gsoap::data::Required_element_missing&)
    {
        // The answer was read as an envelope before its values were missed.
        taken = true;
    }
    budget.check();
    if (non_xml && taken)
        std::abort();
    // Every call starts on a connection of its own, as after a device's close.
    bindings->soap().context()->socket = SOAP_INVALID_SOCKET;
    return 0;
}
