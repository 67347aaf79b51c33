// Arbitrary bytes as the datagrams that devices answer the WSDD extension's
// Probe with (ProbeMatches, or anything else a sender puts on the multicast
// group): the probe of the WS-Discovery client sends its Probe nowhere and
// reads the answers through gSOAP, its input bounds and the converters of
// the matches. Datagrams are separated by a line "--"; the text
// "urn:uuid:PROBE" stands for the MessageID of the Probe that was sent, so
// that answers can relate to it. The probe must end when the answers do,
// never take more matches than its bound, take no match from answers that
// relate to no Probe of its own (forged ProbeMatches), stay within the CPU
// budget of bounded datagrams, and leave nothing in the context that the
// next probe on it would find (a context serves many).
#include "keldo/ext/gsoap/disco/client/wsdd_client.h"
#include "keldo/ext/gsoap/util/input_bounds.h"

#include "cpu_budget.h"
#include "gsoap_without_network.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace disco = keldo::ext::gsoap::disco;

namespace
{

std::string input;
std::string sent;
std::vector<std::string> datagrams;
std::size_t next_datagram = 0;
bool split = false;

int capture(struct soap*, const char* bytes, std::size_t size)
{
    sent.append(bytes, size);
    return SOAP_OK;
}

// The answers, once the Probe (and so its MessageID) has gone out.
void split_answers()
{
    std::string text = input;
    const std::size_t id_start = sent.find("urn:uuid:");
    const std::size_t id_end = sent.find('<', id_start);
    if (id_start != std::string::npos && id_end != std::string::npos)
    {
        const std::string id = sent.substr(id_start, id_end - id_start);
        const std::string placeholder = "urn:uuid:PROBE";
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + id.size()))
            text.replace(at, placeholder.size(), id);
    }
    const std::string separator = "\n--\n";
    std::size_t begin = 0;
    for (std::size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, begin))
    {
        datagrams.push_back(text.substr(begin, at - begin));
        begin = at + separator.size();
    }
    datagrams.push_back(text.substr(begin));
    split = true;
}

// One datagram per read, as a UDP socket gives them; after the last, the
// socket's idle time-out (at once, so that the run does not wait for it).
std::size_t receive_datagram(struct soap* soap, char* buffer, std::size_t size)
{
    if (!split)
        split_answers();
    if (next_datagram >= datagrams.size())
    {
        soap->errnum = ETIMEDOUT;
        return 0;
    }
    const std::string& datagram = datagrams[next_datagram++];
    const std::size_t n = std::min(size, datagram.size());
    std::memcpy(buffer, datagram.data(), n);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    input.assign(reinterpret_cast<const char*>(data), size);
    sent.clear();
    datagrams.clear();
    next_datagram = 0;
    split = false;
    // One context for the whole run, as the extension keeps one for a sweep.
    static disco::client::Wsdd_client_context* const context = []
    {
        auto* made = disco::client::Wsdd_client_context::open_multicast().release();
        keldo::fuzz::use_target_io(made->context(), capture, receive_datagram);
        // The datagrams pass the context's input bounds, as from a socket.
        keldo::ext::gsoap::util::bound_input(made->context(), keldo::ext::gsoap::util::input_bounds(made->context()));
        made->set_timeout(1);
        return made;
    }();
    disco::data::wsdd::Probe_type probe;
    probe.types = std::string("dn:NetworkVideoTransmitter");
    const keldo::fuzz::Cpu_budget budget;
    const auto matches = context->client().probe(probe);
    budget.check();
    if (matches && matches->size() > disco::client::Wsdd_client::max_probe_matches)
        std::abort();
    // The Probe's MessageID is random: only the placeholder can relate to it.
    if (matches && !matches->empty() && input.find("urn:uuid:PROBE") == std::string::npos)
        std::abort();
    // What the probe and its answers allocated in the context is freed.
    if (context->context()->alist != nullptr)
        std::abort();
    return 0;
}
