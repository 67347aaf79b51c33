#include "keldo/ext/gsoap/disco/client/wsdd_client.h"

#include "keldo/ext/gsoap/disco/data/soap_conversions.h"
#include "keldo/ext/gsoap/disco/service/namespaces.h"
#include "keldo/ext/gsoap/util/input_bounds.h"
#include "keldo/ext/gsoap/util/soap.h"
#include "keldo/log/logger.h"

#include "soapwsddProxy.h"
#include "wsaapi.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace keldo::ext::gsoap::disco::client
{

const std::string& multicast_group()
{
    static const std::string group = "239.255.255.250";
    return group;
}

const std::string& multicast_endpoint()
{
    static const std::string endpoint =
        "soap.udp://" + multicast_group() + ":" + std::to_string(multicast_port) + "/";
    return endpoint;
}

const std::string& request_to()
{
    static const std::string to = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
    return to;
}

const std::string& action_prefix()
{
    static const std::string prefix = "http://schemas.xmlsoap.org/ws/2005/04/discovery/";
    return prefix;
}

const std::string& hello_action()
{
    static const std::string action = action_prefix() + "Hello";
    return action;
}

const std::string& bye_action()
{
    static const std::string action = action_prefix() + "Bye";
    return action;
}

const std::string& probe_action()
{
    static const std::string action = action_prefix() + "Probe";
    return action;
}

Wsdd_client::Wsdd_client(struct soap* soap, std::string endpoint)
    : soap_(soap), endpoint_(std::move(endpoint)),
      proxy_(std::make_unique<wsddProxy>(soap, endpoint_.c_str()))
{
    // The generated proxy sets the table of the whole bindings.
    service::use_wsdd_namespaces(soap_);
}

Wsdd_client::~Wsdd_client() = default;

void Wsdd_client::set_request_header(const std::string& action)
{
    soap_header(soap_);
    soap_default_SOAP_ENV__Header(soap_, soap_->header);
    SOAP_ENV__Header* header = soap_->header;
    header->wsa__MessageID = soap_strdup(soap_, soap_wsa_rand_uuid(soap_));
    header->wsa__To = soap_strdup(soap_, request_to().c_str());
    header->wsa__Action = soap_strdup(soap_, action.c_str());
}

namespace
{
// A Hello carries the version, a Bye points to it.
void set_metadata_version(unsigned int& field, unsigned int& version)
{
    field = version;
}

void set_metadata_version(unsigned int*& field, unsigned int& version)
{
    field = &version;
}
} // namespace

template <typename Body, typename Send>
bool Wsdd_client::announce(const wsdd::Wsdd_server_configuration::Map& services, const std::string& action,
                           Send send, const char* failure)
{
    if (services.empty())
        return true;
    const util::Call_memory memory(soap_);
    set_request_header(action);
    for (const auto& entry : services)
    {
        const wsdd::Target_service& service = entry.second;
        Body body;
        body.wsa__EndpointReference.Address = soap_strdup(soap_, service.endpoint_reference_address.c_str());
        if (service.types)
            body.Types = soap_strdup(soap_, service.types->c_str());
        wsdd__ScopesType scopes;
        scopes.__item = soap_strdup(soap_, service.scopes ? service.scopes->c_str() : "");
        body.Scopes = &scopes;
        if (service.x_addrs)
            body.XAddrs = soap_strdup(soap_, service.x_addrs->c_str());
        unsigned int version = service.metadata_version;
        set_metadata_version(body.MetadataVersion, version);
        if (send(*proxy_, &body) != SOAP_OK)
        {
            KELDO_LOG(Warning, failure);
            return false;
        }
    }
    return true;
}

bool Wsdd_client::send_hello(const wsdd::Wsdd_server_configuration::Map& services)
{
    return announce<wsdd__HelloType>(
        services, hello_action(),
        [this](wsddProxy& proxy, wsdd__HelloType* body)
        { return proxy.send_Hello(endpoint_.c_str(), hello_action().c_str(), body); },
        "Sending WSDD Hello failed.");
}

bool Wsdd_client::send_bye(const wsdd::Wsdd_server_configuration::Map& services)
{
    return announce<wsdd__ByeType>(
        services, bye_action(),
        [this](wsddProxy& proxy, wsdd__ByeType* body)
        { return proxy.send_Bye(endpoint_.c_str(), bye_action().c_str(), body); },
        "Sending WSDD Bye failed");
}

namespace
{
bool relates_to(const struct soap* soap, const std::string& message_id)
{
    return soap->header && soap->header->wsa__RelatesTo && soap->header->wsa__RelatesTo->__item &&
           message_id == soap->header->wsa__RelatesTo->__item;
}
} // namespace

std::optional<data::wsdd::Probe_matches_type> Wsdd_client::probe(const data::wsdd::Probe_type& request)
{
    // The context may serve many probes: each gives back what it took.
    const util::Call_memory memory(soap_);
    set_request_header(probe_action());
    const std::string message_id = soap_->header->wsa__MessageID;
    wsdd__ProbeType* body = data::to_soap(soap_, request);
    if (proxy_->send_Probe(endpoint_.c_str(), probe_action().c_str(), body) != SOAP_OK)
    {
        KELDO_LOG(Warning, "Sending WSDD Probe failed.");
        return std::nullopt;
    }
    // Answers come within half a second of the Probe; whatever keeps coming
    // after the deadline, or answers another Probe, is no device of ours.
    const auto deadline = std::chrono::steady_clock::now() + probe_deadline;
    const int idle_timeout = soap_->recv_timeout;
    const long long idle_microseconds = idle_timeout > 0 ? static_cast<long long>(idle_timeout) * 1000000
                                                         : -static_cast<long long>(idle_timeout);
    data::wsdd::Probe_matches_type matches;
    // The sender of each match, and the matches each sender holds: a full
    // list gives a match of the sender that holds the most to one of a
    // sender that holds fewer.
    std::vector<std::string> senders;
    std::map<std::string, std::size_t> held;
    std::size_t foreign = 0;
    std::size_t beyond = 0;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // gSOAP's form: whole seconds, or negative microseconds.
        const long long wait =
            idle_microseconds > 0 ? std::min<long long>(idle_microseconds, left.count()) : left.count();
        soap_->recv_timeout = -static_cast<int>(wait);
        const auto waiting = std::chrono::steady_clock::now();
        // Each answer is read into the context and copied out: a flood of
        // answers within the deadline leaves nothing behind.
        const util::Call_memory answer_memory(soap_);
        struct __wsdd__ProbeMatches answer;
        if (proxy_->recv_ProbeMatches(answer) != SOAP_OK || !answer.wsdd__ProbeMatches ||
            !relates_to(soap_, message_id))
        {
            // The answers end when nothing comes for the idle time (or the
            // socket fails); any datagram that is no ProbeMatches of this
            // Probe (junk, a fault, another message, one beyond the input
            // bounds) is passed over.
            const bool idle = std::chrono::steady_clock::now() - waiting >=
                              std::chrono::microseconds(wait) - std::chrono::milliseconds(5);
            if (util::input_received(soap_) == 0 && (idle || soap_->errnum != 0))
                break;
            ++foreign;
            continue;
        }
        const std::string sender = util::sender_address(soap_);
        for (auto& match : data::from_soap(answer.wsdd__ProbeMatches))
        {
            if (matches.size() >= max_probe_matches)
            {
                ++beyond;
                const auto most =
                    std::max_element(held.begin(), held.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
                if (most->second <= held[sender])
                    continue;
                // The last match of the sender that holds the most gives way.
                const auto at = std::find(senders.rbegin(), senders.rend(), most->first).base() - 1;
                matches.erase(matches.begin() + (at - senders.begin()));
                senders.erase(at);
                --most->second;
            }
            matches.push_back(std::move(match));
            senders.push_back(sender);
            ++held[sender];
        }
    }
    soap_->recv_timeout = idle_timeout;
    if (foreign > 0 || beyond > 0)
        KELDO_LOG(Info, "WSDD Probe: dropped " + std::to_string(foreign) +
                            " answers that are no ProbeMatches of ours and " + std::to_string(beyond) +
                            " matches beyond " + std::to_string(max_probe_matches) + ".");
    return matches;
}

Wsdd_client_context::Wsdd_client_context(const std::string& endpoint) : endpoint_(endpoint)
{
    soap_.start();
    if (!soap_.context())
        throw std::bad_alloc();
    util::bound_input(soap_.context());
    client_ = std::make_unique<Wsdd_client>(soap_.context(), endpoint_);
}

Wsdd_client_context::~Wsdd_client_context()
{
    client_.reset();
    soap_.stop();
}

std::unique_ptr<Wsdd_client_context> Wsdd_client_context::open_multicast()
{
    return std::make_unique<Wsdd_client_context>(multicast_endpoint());
}

} // namespace keldo::ext::gsoap::disco::client
