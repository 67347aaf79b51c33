// The hand-over of a shared GStreamer pipeline: the control message through
// which a Gst context tells the components connected below it which context
// and which configuration they contribute to, its delivery down the component
// graph, and the receivers' side of it. One implementation for every
// receiver (element, pad, application source and sink, interpipe).
//
// The message names the two objects by their addresses as text (recipient
// "gst_cmp", two "set" requests with the keys below). Since RPC requests from
// the network reach every component, a receiver never turns such a text into
// a pointer: while a context delivers its message it registers its pair with
// the delivering thread (Gst_context_delivery), and a receiver accepts a
// hand-over only on a thread with a registered delivery and only when the
// texts name exactly that pair; its handles then come from the registry.
// Receivers keep weak handles: once the context stops or sets up again they
// behave as before any hand-over.
#pragma once

#include "keldo/cmp/component_context.h"
#include "keldo/contracts/context.h"
#include "keldo/ext/gst/core/gst_pipeline_config.h"
#include "keldo/ext/gst/core/pipeline.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace keldo::contracts
{
extern template class Context<keldo::ext::gst::core::pipeline::Pipeline>;
}

namespace keldo::ext::gst::core::pipeline
{

// The context that owns one shared Pipeline.
using Gst_cmp_context = keldo::contracts::Context<Pipeline>;

// The keys of the two "set" requests of the hand-over.
extern const std::string gst_context_key;         // "keldo::contracts::Context<Gst_cmp_context>"
extern const std::string gst_pipeline_config_key; // "Gst_pipeline_config"
// The hand-over's RPC recipient: "gst_cmp".
extern const std::string gst_context_recipient;
// The identifier that the context, element, pad and interpipe plugins share.
extern const std::string gst_component_plugin_identifier; // "b82d6f5a-2b2e-41f5-9810-d734fd7bc62d"

// The context and the configuration of a Gst context, made here: receivers
// in other plugins keep weak references to them, and the last of those may
// go after the context's plugin has been unloaded, so the shared state
// behind them must be code of this library, never of a plugin.
std::shared_ptr<Gst_pipeline_config> make_gst_pipeline_config(const keldo::cmp::Component_context& context);
std::shared_ptr<Gst_cmp_context> make_gst_cmp_context(Gst_cmp_context::Factory factory);

// An address as the hand-over writes it: upper-case hexadecimal, no "0x".
std::string address_text(const void* address);
// An address text read back as an unsigned 64-bit hexadecimal number, as far
// as it goes. No digit throws std::invalid_argument ("invalid stoull
// argument"), a number beyond 64 bits std::out_of_range ("stoull argument
// out of range").
std::uint64_t parse_address(const std::string& text);

// The hand-over message: Request Id 0, Type 88, recipient "gst_cmp", the
// context's "set" request, then the configuration's.
keldo::pb::controlmessages::v1::MessageBase make_gst_context_message(const Gst_cmp_context* context,
                                                                     const Gst_pipeline_config* config);

// Whether a request of type 88 with its RPC body has "set" requests of two
// arguments for both keys. Reads no address.
bool names_gst_context(const keldo::pb::controlmessages::v1::MessageBase& message);

// Reads both addresses of such a message: true when both keys were found
// (an address found is written out even when the other is missing). An
// address that does not parse throws as parse_address.
bool extract_gst_context(const keldo::pb::controlmessages::v1::MessageBase& message, std::uint64_t& context,
                         std::uint64_t& config);

// Registers a live context's pair with the calling thread while it exists:
// the context makes one around its delivery. Nested deliveries on one thread
// restore the outer one when they end.
class Gst_context_delivery
{
  public:
    Gst_context_delivery(const std::shared_ptr<Gst_cmp_context>& context,
                         const std::shared_ptr<Gst_pipeline_config>& config);
    ~Gst_context_delivery();
    Gst_context_delivery(const Gst_context_delivery&) = delete;
    Gst_context_delivery& operator=(const Gst_context_delivery&) = delete;

    std::weak_ptr<Gst_cmp_context> context;
    std::weak_ptr<Gst_pipeline_config> config;
    std::uintptr_t context_address;
    std::uintptr_t config_address;
    // The receivers whose handling of the message is under way: a cycle of
    // components ends instead of recursing without end.
    std::set<const void*> receivers;

  private:
    const Gst_context_delivery* outer_;
};

// The delivery registered with the calling thread; the message's pair when
// the message names both keys and both addresses equal that delivery's. A
// message that names both keys but is not accepted is logged, at most once
// per 10 s ("Refused a GStreamer context hand-over that did not come from a
// live context of this process."). On a thread with a delivery an address
// that does not parse throws as parse_address.
const Gst_context_delivery* accept_gst_context(const keldo::pb::controlmessages::v1::MessageBase& message);

// A receiver's hold on the context and configuration of its last hand-over,
// its subscription to the context's state and its own copy of the message.
class Gst_context_link
{
  public:
    Gst_context_link() = default;
    ~Gst_context_link();
    Gst_context_link(const Gst_context_link&) = delete;
    Gst_context_link& operator=(const Gst_context_link&) = delete;

    // Null once the context has stopped or set up again (or before any hand-over).
    std::shared_ptr<Gst_pipeline_config> config() const { return config_.lock(); }
    std::shared_ptr<Gst_cmp_context> context() const { return context_.lock(); }
    std::int32_t connection_id() const { return connection_id_; }
    // The copy of the last accepted hand-over; null before the first.
    const std::shared_ptr<keldo::Reader_writer_safe<keldo::pb::controlmessages::v1::MessageBase>>&
    stored_message() const
    {
        return stored_message_;
    }
    // Disconnects from the context.
    void disconnect();
    // Drops the copy of the last hand-over; the next one brings a new copy.
    void release_stored_message() { stored_message_.reset(); }

  private:
    friend bool handle_gst_context_request(Gst_context_link&, keldo::pb::controlmessages::v1::MessageBase&,
                                           const Gst_cmp_context::Handler&, const std::function<bool()>&);

    std::weak_ptr<Gst_cmp_context> context_;
    std::weak_ptr<Gst_pipeline_config> config_;
    std::int32_t connection_id_ = -1;
    boost::signals2::scoped_connection connection_;
    std::shared_ptr<keldo::Reader_writer_safe<keldo::pb::controlmessages::v1::MessageBase>> stored_message_;
};

// The receiver's side of process_control_message. When accept_gst_context
// takes the message: keeps the pair, subscribes on_state to the context
// (replacing the previous subscription), stores a copy of the message, runs
// set_up and writes its result into the configuration's propagate; returns
// true. Otherwise returns false and the receiver gives the message its
// ordinary handling.
bool handle_gst_context_request(Gst_context_link& receiver,
                                keldo::pb::controlmessages::v1::MessageBase& message,
                                const Gst_cmp_context::Handler& on_state,
                                const std::function<bool()>& set_up);

// Hands the message to the components connected to the sender's output
// "src", in the order the connection information gives, while propagate
// holds: upstream_name is the sender's instance id before each call and after
// the loop. Each receiver gets a copy of its own; one that is still handling
// the message further up (a cycle in the graph) is skipped. Without connection
// information in the configuration's component context nothing happens.
// Always true.
bool deliver_control_message(Gst_pipeline_config& config, const std::string& sender_instance_id,
                             const keldo::pb::controlmessages::v1::MessageBase& message);

} // namespace keldo::ext::gst::core::pipeline
