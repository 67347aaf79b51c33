/*
 * Carries a shared pipeline's context and configuration from component to component in a control
 * message, and checks the addresses in it against the pair registered with the calling thread. A
 * receiver whose check succeeds takes its handles from that registration, subscribes to the
 * context and runs its set-up, which may deliver the message further down on the same thread. The
 * whole walk shares one configuration: upstream_name tells a receiver who called it, and propagate
 * ends the walk. The registration therefore has to last until the outermost delivery returns.
 */
#include "keldo/ext/gst/core/hand_over.h"

#include "keldo/cmp/component.h"
#include "keldo/log/log_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "keldo/sch/pipe_connection_check.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace keldo::contracts
{
// One copy of the context's code, in this library, for the context plugin
// and every receiver.
template class Context<keldo::ext::gst::core::pipeline::Pipeline>;
} // namespace keldo::contracts

namespace keldo::ext::gst::core::pipeline
{
namespace proto = keldo::pb::controlmessages::v1;

const std::string gst_context_key = "keldo::contracts::Context<Gst_cmp_context>";
const std::string gst_pipeline_config_key = "Gst_pipeline_config";
const std::string gst_context_recipient = "gst_cmp";
const std::string gst_component_plugin_identifier = "b82d6f5a-2b2e-41f5-9810-d734fd7bc62d";

namespace
{

// The delivery of the calling thread (see Gst_context_delivery).
thread_local const Gst_context_delivery* current_delivery = nullptr;

const proto::RPCRequestMessage* rpc_body(const proto::MessageBase& message)
{
    if (!message.has_request() || message.request().type() != proto::REMOTE_PROCEDURE_CALL)
        return nullptr;
    return keldo::pb::controlmessages::find_request_body(message, proto::RPCRequestMessage::RPCRequest);
}

// Calls found(key, address text) for each "set" request of two arguments.
template <typename Found> void scan_sets(const proto::RPCRequestMessage& body, Found&& found)
{
    // The count is checked before args(1) is read, so a "set" of another shape is passed over
    // without an error. A key set twice calls found twice, in message order.
    for (const proto::RPCRequest& request : body.requests())
        if (request.method() == "set" && request.args_size() == 2)
            found(request.args(0), request.args(1));
}

void log_refusal()
{
    // One throttle serves the whole process, whichever receiver refuses. The mutex guards its
    // state and is released before the record is logged.
    static std::mutex mutex;
    static log::Log_throttle throttle(boost::posix_time::seconds(10));
    log::Log_record_header header(log::Severity::Warning);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        log::apply_log_throttle(header, throttle);
    }
    log::log_message(header, "Refused a GStreamer context hand-over that did not come from a live context of "
                             "this process.");
}

} // namespace

std::shared_ptr<Gst_pipeline_config> make_gst_pipeline_config(const keldo::cmp::Component_context& context)
{
    return std::make_shared<Gst_pipeline_config>(context);
}

std::shared_ptr<Gst_cmp_context> make_gst_cmp_context(Gst_cmp_context::Factory factory)
{
    return std::make_shared<Gst_cmp_context>(std::move(factory));
}

std::string address_text(const void* address)
{
    std::ostringstream text;
    text << std::hex << std::uppercase << reinterpret_cast<std::uintptr_t>(address);
    return text.str();
}

std::uint64_t parse_address(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // taken for this call's.
    errno = 0;
    // Reading ends at the first character that is no hexadecimal digit: "1Fz" gives 31, while "zz"
    // leaves end at begin and throws. The seventeen digits of "10000000000000000" exceed 64 bits
    // and set ERANGE.
    const unsigned long long value = std::strtoull(begin, &end, 16);
    if (end == begin)
        throw std::invalid_argument("invalid stoull argument");
    if (errno == ERANGE)
        throw std::out_of_range("stoull argument out of range");
    return value;
}

proto::MessageBase make_gst_context_message(const Gst_cmp_context* context, const Gst_pipeline_config* config)
{
    proto::MessageBase message;
    proto::RequestBase& request = *message.mutable_request();
    request.set_id(0);
    request.set_type(proto::REMOTE_PROCEDURE_CALL);
    proto::RPCRequestMessage& body = *request.MutableExtension(proto::RPCRequestMessage::RPCRequest);
    body.set_recipient(gst_context_recipient);
    const auto add = [&](const std::string& key, const void* address)
    {
        proto::RPCRequest& set = *body.add_requests();
        set.set_method("set");
        set.add_args(key);
        set.add_args(address_text(address));
    };
    add(gst_context_key, context);
    add(gst_pipeline_config_key, config);
    return message;
}

bool names_gst_context(const proto::MessageBase& message)
{
    const proto::RPCRequestMessage* body = rpc_body(message);
    if (!body)
        return false;
    bool context = false;
    bool config = false;
    scan_sets(*body,
              [&](const std::string& key, const std::string&)
              {
                  context = context || key == gst_context_key;
                  config = config || key == gst_pipeline_config_key;
              });
    return context && config;
}

bool extract_gst_context(const proto::MessageBase& message, std::uint64_t& context, std::uint64_t& config)
{
    const proto::RPCRequestMessage* body = rpc_body(message);
    if (!body)
        return false;
    bool found_context = false;
    bool found_config = false;
    // If a key occurs twice, the later address wins. A text that does not parse throws out of the
    // scan, which can leave one output written and the other not.
    scan_sets(*body,
              [&](const std::string& key, const std::string& text)
              {
                  if (key == gst_context_key)
                  {
                      context = parse_address(text);
                      found_context = true;
                  }
                  else if (key == gst_pipeline_config_key)
                  {
                      config = parse_address(text);
                      found_config = true;
                  }
              });
    return found_context && found_config;
}

Gst_context_delivery::Gst_context_delivery(const std::shared_ptr<Gst_cmp_context>& context_held,
                                           const std::shared_ptr<Gst_pipeline_config>& config_held)
    : context(context_held), config(config_held),
      context_address(reinterpret_cast<std::uintptr_t>(context_held.get())),
      config_address(reinterpret_cast<std::uintptr_t>(config_held.get())), outer_(current_delivery)
{
    // The initialiser list has already saved the previous registration in outer_. The destructor
    // puts it back, which is right only if deliveries end in reverse order on the thread that made
    // them.
    current_delivery = this;
}

Gst_context_delivery::~Gst_context_delivery()
{
    current_delivery = outer_;
}

const Gst_context_delivery* accept_gst_context(const proto::MessageBase& message)
{
    // Ordinary control messages leave here without a log record; only those that name both keys
    // can get as far as log_refusal.
    if (!names_gst_context(message))
        return nullptr;
    const Gst_context_delivery* delivery = current_delivery;
    if (delivery)
    {
        std::uint64_t context = 0;
        std::uint64_t config = 0;
        // Equal numbers are not enough: the objects may have been destroyed since the
        // registration, which expired() reveals.
        if (extract_gst_context(message, context, config) && context == delivery->context_address &&
            config == delivery->config_address && !delivery->context.expired() && !delivery->config.expired())
            return delivery;
    }
    log_refusal();
    return nullptr;
}

Gst_context_link::~Gst_context_link() = default;

void Gst_context_link::disconnect()
{
    connection_.disconnect();
}

bool handle_gst_context_request(Gst_context_link& receiver, proto::MessageBase& message,
                                const Gst_cmp_context::Handler& on_state, const std::function<bool()>& set_up)
{
    const Gst_context_delivery* delivery = accept_gst_context(message);
    if (!delivery)
        return false;
    // These strong handles last until the function returns, so neither object can go while set_up
    // runs and propagate is written.
    const std::shared_ptr<Gst_cmp_context> context = delivery->context.lock();
    const std::shared_ptr<Gst_pipeline_config> config = delivery->config.lock();
    if (!context || !config)
        return false;

    receiver.context_ = context;
    receiver.config_ = config;
    const keldo::contracts::Context_connection connection = context->connect(on_state);
    receiver.connection_id_ = connection.id;
    // Assigning to the scoped connection ends the subscription of an earlier hand-over, so a
    // receiver handed over twice is not called twice per state change.
    receiver.connection_ = connection.connection;
    // Stored before set_up runs, because set_up may read it to pass the message on, as
    // Pad_component::initialize_W does.
    receiver.stored_message_ = std::make_shared<keldo::Reader_writer_safe<proto::MessageBase>>(
        std::make_shared<proto::MessageBase>(message));
    // Components below may write propagate while set_up runs. This receiver's result is written
    // after theirs and is what the loop that called it tests next.
    config->propagate = set_up ? set_up() : true;
    return true;
}

bool deliver_control_message(Gst_pipeline_config& config, const std::string& sender_instance_id,
                             const proto::MessageBase& message)
{
    std::shared_ptr<const keldo::sch::Connection_information> connections;
    {
        // Read access ends with this block, since the receivers called below may deliver in turn
        // and read the same component context.
        const auto context = config.component_context.read();
        connections = keldo::sch::connection_information(*context, sender_instance_id, false);
    }
    if (!connections)
        return true;
    for (const std::shared_ptr<keldo::cmp::Component>& receiver :
         connections->downstream_components(sender_instance_id, "src"))
    {
        // Tested before each receiver, since the previous one may have cleared it: of A, B and C,
        // a false result from B means that C is not called.
        if (!config.propagate)
            break;
        auto* delivery = const_cast<Gst_context_delivery*>(current_delivery);
        // insert reports false for a receiver already on the call path, which ends a cycle such as
        // B to C to B. Entries are erased after each call, so a component reached through two
        // separate branches is handled once per branch.
        if (delivery && !delivery->receivers.insert(receiver.get()).second)
            continue;
        // Set anew for each receiver, because a nested delivery leaves its own sender's id here.
        config.upstream_name = sender_instance_id;
        proto::MessageBase copy(message);
        try
        {
            receiver->process_control_message(copy);
        }
        catch (...)
        {
            // Without this an exception would leave the receiver marked as busy, and later
            // branches of the same delivery would skip it.
            if (delivery)
                delivery->receivers.erase(receiver.get());
            throw;
        }
        if (delivery)
            delivery->receivers.erase(receiver.get());
    }
    config.upstream_name = sender_instance_id;
    return true;
}

} // namespace keldo::ext::gst::core::pipeline
