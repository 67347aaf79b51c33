#include "keldo/ext/nice/nice_context.h"

#include "keldo/ext/nice/glib_call.h"
#include "keldo/log/logger.h"

#include <agent.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <utility>

namespace keldo::ext::nice
{

namespace
{

const char* candidate_type_name(NiceCandidateType type)
{
    switch (type)
    {
    case NICE_CANDIDATE_TYPE_HOST:
        return "Host";
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE:
        return "Server Reflexive";
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE:
        return "Peer Reflexive";
    case NICE_CANDIDATE_TYPE_RELAYED:
        return "Relay";
    }
    return "";
}

const char* candidate_transport_name(NiceCandidateTransport transport)
{
    switch (transport)
    {
    case NICE_CANDIDATE_TRANSPORT_UDP:
        return "UDP transport";
    case NICE_CANDIDATE_TRANSPORT_TCP_ACTIVE:
        return "TCP Active transport";
    case NICE_CANDIDATE_TRANSPORT_TCP_PASSIVE:
        return "TCP Passive transport";
    case NICE_CANDIDATE_TRANSPORT_TCP_SO:
        return "TCP Simultaneous-Open transport";
    }
    return "";
}

// The first IPv4 address of the name in dotted form; empty when it has none.
std::string resolve_ipv4(const std::string& name)
{
    if (name.empty())
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    ::freeaddrinfo(found);
    return text;
}

} // namespace

std::string mask_ice_passwords(const std::string& sdp)
{
    static const std::string key = "a=ice-pwd:";
    std::string masked = sdp;
    for (auto at = masked.find(key); at != std::string::npos; at = masked.find(key, at))
    {
        at += key.size();
        const auto end = masked.find_first_of("\r\n", at);
        masked.replace(at, (end == std::string::npos ? masked.size() : end) - at, "********");
    }
    return masked;
}

NiceContext::NiceContext(const std::string& stun_server, std::uint16_t stun_port, bool master,
                         GMainContext* main_context, const Relay_account& relay)
    : stun_server_(stun_server), stun_port_(stun_port), master_(master), role_(master ? "Master" : "Slave"),
      main_context_(g_main_context_ref(main_context))
{
    nice_debug_enable(FALSE);
    agent_ = nice_agent_new_reliable(main_context_, NICE_COMPATIBILITY_RFC5245);
    stream_id_ = nice_agent_add_stream(agent_, 1);
    g_signal_connect(agent_, "candidate-gathering-done", G_CALLBACK(on_gathering_done), this);
    g_signal_connect(agent_, "component-state-changed", G_CALLBACK(on_component_state), this);
    g_signal_connect(agent_, "new-selected-pair-full", G_CALLBACK(on_selected_pair), this);
    g_signal_connect(agent_, "reliable-transport-writable", G_CALLBACK(on_writable), this);

    const std::string address = resolve_ipv4(stun_server_);
    KELDO_LOG(Debug, format("Resolved %s to %s", stun_server_, address));
    if (address.empty() && !stun_server_.empty())
        KELDO_LOG(Warning, format("[Keldo::Nice::%s] The STUN server '%s' does not resolve; no STUN or relay "
                                  "server is used.",
                                  role_, stun_server_));
    if (!address.empty())
        g_object_set(G_OBJECT(agent_), "stun-server", address.c_str(), "stun-server-port",
                     unsigned{stun_port_}, nullptr);
    g_object_set(G_OBJECT(agent_), "controlling-mode", master_ ? TRUE : FALSE, "ice-udp", TRUE, "ice-tcp",
                 FALSE, "keepalive-conncheck", TRUE, "stun-pacing-timer", 10u, nullptr);
    nice_agent_set_stream_name(agent_, stream_id_, "text");
    nice_agent_attach_recv(agent_, stream_id_, 1, main_context_, on_receive, this);
    if (!address.empty() && !relay.username.empty())
        nice_agent_set_relay_info(agent_, stream_id_, 1, address.c_str(), stun_port_, relay.username.c_str(),
                                  relay.password.c_str(), NICE_RELAY_TYPE_TURN_UDP);
}

NiceContext::~NiceContext()
{
    call_on_context(main_context_, [this] { release_agent(); });
    g_main_context_unref(main_context_);
}

void NiceContext::release_agent()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (flush_source_)
        {
            g_source_destroy(flush_source_);
            g_source_unref(flush_source_);
            flush_source_ = nullptr;
        }
    }
    nice_agent_attach_recv(agent_, stream_id_, 1, main_context_, nullptr, nullptr);
    g_signal_handlers_disconnect_by_data(agent_, this);
    g_object_unref(agent_);
    agent_ = nullptr;
}

bool NiceContext::gather()
{
    gathering_done_ = false;
    if (!nice_agent_gather_candidates(agent_, stream_id_))
    {
        KELDO_LOG(Error, "NiceContext gatheringCandidates FAILED");
        return false;
    }
    return true;
}

int NiceContext::process_sdp(const std::string& sdp)
{
    // Longer than a formatted line may be.
    KELDO_LOG(Debug, "Processing SDP [Keldo::Nice::" + role_ + "]: " + mask_ice_passwords(sdp));
    return nice_agent_parse_remote_sdp(agent_, sdp.c_str());
}

std::int32_t NiceContext::send(const char* bytes, std::size_t size)
{
    if (!ready_)
        return -1;
    std::string frame = make_frame(bytes, size);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (frame.size() > max_frame_payload || queued_bytes_ + frame.size() > max_frame_payload)
    {
        if (!refusing_)
            KELDO_LOG(Warning,
                      format("[Keldo::Nice::%s] The send queue is full; messages are refused.", role_));
        refusing_ = true;
        return 0;
    }
    refusing_ = false;
    const auto sent = static_cast<std::int32_t>(frame.size());
    queued_bytes_ += frame.size();
    queue_.push_back(std::move(frame));
    schedule_flush();
    return sent;
}

void NiceContext::schedule_flush()
{
    if (flush_source_ || !writable_ || queue_.empty() || !agent_)
        return;
    flush_source_ = g_idle_source_new();
    g_source_set_callback(flush_source_, on_flush, this, nullptr);
    g_source_attach(flush_source_, main_context_);
}

int NiceContext::on_flush(void* self)
{
    auto& context = *static_cast<NiceContext*>(self);
    GSource* source = nullptr;
    {
        const std::lock_guard<std::mutex> lock(context.mutex_);
        source = std::exchange(context.flush_source_, nullptr);
    }
    context.flush();
    if (source)
        g_source_unref(source);
    return G_SOURCE_REMOVE;
}

void NiceContext::flush()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (writable_ && !queue_.empty())
    {
        // The front stays in place while the lock is open: only this thread pops.
        const std::string& front = queue_.front();
        const std::size_t offset = sent_of_front_;
        lock.unlock();
        const gint taken = nice_agent_send(agent_, stream_id_, 1, static_cast<guint>(front.size() - offset),
                                           front.data() + offset);
        lock.lock();
        if (taken > 0)
            sent_of_front_ += static_cast<std::size_t>(taken);
        if (sent_of_front_ == front.size())
        {
            queued_bytes_ -= front.size();
            queue_.pop_front();
            sent_of_front_ = 0;
            continue;
        }
        // The agent took less than offered: wait for "reliable-transport-writable".
        writable_ = false;
    }
}

void NiceContext::on_gathering_done(NiceAgent* agent, unsigned, void* self)
{
    auto& context = *static_cast<NiceContext*>(self);
    gchar* sdp = nice_agent_generate_local_sdp(agent);
    context.local_sdp_ = sdp ? sdp : "";
    g_free(sdp);
    context.gathering_done_ = true;
}

void NiceContext::on_component_state(NiceAgent*, unsigned, unsigned component_id, unsigned state, void* self)
{
    auto& context = *static_cast<NiceContext*>(self);
    KELDO_LOG(Debug, format("NiceContext :: Component state: [Keldo::Nice::%s] %s %s", context.role_,
                            std::to_string(component_id),
                            nice_component_state_to_string(static_cast<NiceComponentState>(state))));
    switch (state)
    {
    case NICE_COMPONENT_STATE_DISCONNECTED:
    case NICE_COMPONENT_STATE_GATHERING:
        context.ready_ = false;
        context.failed_ = false;
        break;
    case NICE_COMPONENT_STATE_CONNECTING:
    case NICE_COMPONENT_STATE_CONNECTED:
        context.failed_ = false;
        break;
    case NICE_COMPONENT_STATE_READY:
    {
        context.ready_ = true;
        context.failed_ = false;
        const std::lock_guard<std::mutex> lock(context.mutex_);
        context.writable_ = true;
        context.schedule_flush();
        break;
    }
    case NICE_COMPONENT_STATE_FAILED:
        context.ready_ = false;
        context.failed_ = true;
        break;
    default:
        break;
    }
}

void NiceContext::on_selected_pair(NiceAgent*, unsigned, unsigned component_id, NiceCandidate* local,
                                   NiceCandidate* remote, void* self)
{
    auto& context = *static_cast<NiceContext*>(self);
    const auto describe = [](const NiceCandidate& candidate)
    {
        return "(" + std::string(candidate.foundation) + " " + candidate_type_name(candidate.type) + " " +
               candidate_transport_name(candidate.transport) + ")";
    };
    KELDO_LOG(Debug, "NiceContext :: Selected pair [Keldo::Nice::" + context.role_ + "] [" +
                         std::to_string(component_id) + "]: " + describe(*local) + " " + describe(*remote));
}

void NiceContext::on_writable(NiceAgent*, unsigned, unsigned, void* self)
{
    auto& context = *static_cast<NiceContext*>(self);
    {
        const std::lock_guard<std::mutex> lock(context.mutex_);
        context.writable_ = true;
    }
    context.flush();
}

void NiceContext::on_receive(NiceAgent*, unsigned, unsigned, unsigned size, char* bytes, void* self)
{
    auto& context = *static_cast<NiceContext*>(self);
    if (!context.ready_)
    {
        context.reassembler_.reset();
        return;
    }
    context.reassembler_.feed(bytes, size,
                              [&context](const char* payload, std::size_t length)
                              { context.data_signal_(payload, length); });
}

} // namespace keldo::ext::nice
