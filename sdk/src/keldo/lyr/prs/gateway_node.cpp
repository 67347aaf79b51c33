/*
 * Carries requests over a blocking REQ client and passes the answers on through the router.
 * Requests arrive either as router messages in on_message() or through handle_rpc_request(), which
 * sends them to a named part or lets the gateway's own RPC manager answer; finished ones leave
 * through the reply delivery. mutex_ guards the client and is held for a whole round trip, so
 * close() works through interrupt_mutex_ instead. Where locks nest, mutex_ is taken first, then
 * settings_mutex_ or interrupt_mutex_. Definitions seen in answers are kept and decide which
 * request values trace() masks.
 */
#include "keldo/lyr/prs/gateway_node.h"

#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_value_list.h"
#include "keldo/cmp/rpc_request.h"
#include "keldo/exception.h"
#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/sys/curve_client_settings.h"
#include "keldo/lyr/msg/system_v2/control_security.h"
#include "keldo/lyr/prs/part_names.h"
#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "keldo/util/app/application_info.h"

#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <vector>

namespace keldo::lyr::prs
{

namespace v1 = pb::controlmessages::v1;

namespace
{

constexpr char rpc_manager_target[] = "keldo::prs::gateway::rpcmanager";

// The clients the gateway's RPC manager names, with their display names and descriptions.
const std::map<std::string, std::pair<std::string, std::string>>& rpc_clients()
{
    static const std::map<std::string, std::pair<std::string, std::string>> clients = {
        {part_names::control, {"Presentation control", "Controls the presentation layer of the system."}}};
    return clients;
}

// A settings value read as a bool: a number 0 or 1 first, else true or
// false; trailing blanks are allowed, anything else is unreadable.
std::optional<bool> read_bool(const boost::property_tree::ptree& tree, const std::string& path)
{
    const auto value = tree.get_optional<std::string>(path);
    if (!value)
        return std::nullopt;
    std::string text = *value;
    // Only blanks at the end are cut: "1 " reads as true, while " 1" and "True" give no value.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    if (text == "1")
        return true;
    if (text == "0")
        return false;
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return std::nullopt;
}

bool is_private_key_setting(const std::string& key)
{
    // Matches the words anywhere in the key, so a setting with a prefix or suffix around them is
    // masked in the options printout as well.
    return key.find("private_key") != std::string::npos;
}

} // namespace

std::unique_ptr<cmp::Property>
make_text_choice_property(Message_text display_name, Message_text description, std::string value,
                          const std::map<std::string, std::pair<std::string, std::string>>& choices)
{
    cmp::Property_value_list valid_values;
    // The map is ordered, so the choices are added sorted by value, whatever order the caller
    // wrote them in.
    for (const auto& [choice, texts] : choices)
        valid_values.add(cmp::Property_value(choice), Message_text(texts.first, false),
                         Message_text(texts.second, false));
    if (valid_values.empty())
        throw cmp::Bad_property_value_list();
    return std::make_unique<cmp::Property>(std::move(display_name), std::move(description),
                                           cmp::Property_value(std::move(value)), std::move(valid_values),
                                           cmp::Property_dependencies(), cmp::default_property_attributes(),
                                           cmp::Property_attributes(), cmp::Property::single);
}

const std::string& Gateway_node::node_name()
{
    static const std::string name = part_names::gateway;
    return name;
}

Gateway_node::Gateway_node() : rpc_manager_(part_names::control)
{
    rpc_manager_.add_property("rpc-clients",
                              make_text_choice_property("Rpc clients", "Component supporting rpc.",
                                                        part_names::control, rpc_clients()));
    // Comes after add_property, so "rpc-clients" is already in the manager when its property face
    // is added.
    rpc_manager_.add_property_face(cmp::msg::base_property_ids(), {}, cmp::msg::Rpc_get_method::none);
    // The folder where the GUI's network client finds the same keys.
    try
    {
        if (const auto info = util::app::Application_info::instance())
            machines_folder_ = info->user_data_directory() / "machines";
    }
    catch (const std::exception&)
    {
        // No per-user folder: no key folder is found, the link opens in the clear.
    }
}

Gateway_node::~Gateway_node()
{
    // The monitor slot holds a raw this. Members are destroyed in reverse order of declaration, so
    // monitor_events_ would go before the scoped connection does; disconnecting here stops new
    // slot calls while all members still exist.
    monitor_connection_.disconnect();
}

void Gateway_node::attach(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    const std::weak_ptr<Gateway_node> self = shared_from_this();
    // Stored before the slot is connected, because on_message() sends its answers through router_.
    router_ = router;
    connection_ = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe_all(connection_.id);
    router->register_name(connection_.id, node_name());
}

void Gateway_node::set_machines_folder(std::filesystem::path folder)
{
    // The folder, the machine identifier and the reply timeout are read once by each
    // create_client() call. Changing them later leaves an existing client as it is.
    const std::lock_guard<std::mutex> lock(settings_mutex_);
    machines_folder_ = std::move(folder);
}

void Gateway_node::set_machine_identifier(std::string hardware_id)
{
    const std::lock_guard<std::mutex> lock(settings_mutex_);
    machine_identifier_ = std::move(hardware_id);
}

std::filesystem::path Gateway_node::machines_folder() const
{
    const std::lock_guard<std::mutex> lock(settings_mutex_);
    return machines_folder_;
}

void Gateway_node::set_reply_timeout(std::chrono::milliseconds timeout)
{
    const std::lock_guard<std::mutex> lock(settings_mutex_);
    reply_timeout_ = timeout;
}

void Gateway_node::set_secret_check(Secret_check check)
{
    const std::lock_guard<std::mutex> lock(settings_mutex_);
    secret_check_ = std::move(check);
}

void Gateway_node::create_client(const std::string& url)
{
    for (int i = 0; i < 3; ++i)
        KELDO_LOG(Debug, "****void Gateway_node::create_client(const std::string &url):");
    // Held to the end, so a new client is not put in place during a round trip: this call waits
    // for the running one, and later requests wait for this call.
    const std::lock_guard<std::mutex> lock(mutex_);
    std::filesystem::path machines;
    std::string machine;
    int timeout_ms = default_reply_timeout_ms;
    {
        // The settings are copied out under a short lock, so the setters are not blocked during
        // the folder search and the socket setup.
        const std::lock_guard<std::mutex> settings_lock(settings_mutex_);
        machines = machines_folder_;
        machine = machine_identifier_;
        timeout_ms = static_cast<int>(reply_timeout_.count());
    }

    Client::Settings options;
    ext::zmq::Zmq_composer::default_settings(options);
    monitor_events_ = 0;

    // The announced id only selects among existing folders of hardware-id
    // form; it never becomes a path of its own.
    const auto found = lyr::msg::system_v2::find_machine_folders(machines, machine);
    // Exactly one matching folder allows CURVE. With none the link is opened in the clear, and
    // with several the old client is still dropped below but no new one is made.
    bool curve = found.size() == 1;
    std::string clear_reason = "no key folder of machine '" + machine + "' in " + machines.string();
    if (curve)
    {
        // A copy from before the CURVE and monitor options are added. Going back to it removes
        // them all at once, so a clear link does not start with half of a CURVE setup.
        const auto plain = options;
        lyr::msg::sys::enable_curve_client(options);
        lyr::msg::sys::enable_socket_monitor(options);
        lyr::msg::sys::prepare_curve_client_keys(options, found.front().wstring());
        // CURVE without the server's key cannot be had: the link opens in
        // the clear, and says so.
        if (options["server_public_key"].empty())
        {
            curve = false;
            clear_reason = "no server key in " + (found.front() / "keys" / "curve.pub").string();
            options = plain;
        }
    }

    {
        // One record: the options, a line each.
        keldo::log::Log_stream printout(keldo::log::Severity::Debug);
        printout << "Prs::gateway: clent <-> v2-network-service:";
        for (const auto& [key, value] : options)
            printout << "\n " << key << " : "
                     << (is_private_key_setting(key) && !value.empty() ? cmp::pb::secret_value_mask()
                                                                       : value);
    }

    {
        // The old client is taken out of close()'s reach before it is released. From here on every
        // early return leaves the gateway without a client, and requests then come back
        // unanswered.
        const std::lock_guard<std::mutex> interrupt_lock(interrupt_mutex_);
        interruptible_.reset();
    }
    monitor_connection_.disconnect();
    client_.reset();

    if (found.size() > 1)
    {
        // Which key is right cannot be told: no link at all.
        const auto text = lyr::msg::system_v2::machine_folder_failure(machines, machine, found);
        KELDO_LOG(Warning, "No link to " + url + ": the machine folder is ambiguous." + text);
        log("create_client", text);
        return;
    }
    if (!curve)
    {
        const std::string text =
            "The link to " + url + " is neither encrypted nor authenticated: " + clear_reason + ".";
        KELDO_LOG(Warning, text);
        log("create_client", text);
    }
    // The monitor is watched before the socket is made: its first events
    // (the connection, the handshake) come while the client sets it up.
    auto composer = std::make_shared<ext::zmq::Zmq_composer>();
    if (curve)
        monitor_connection_ = composer->monitor().signal().connect(
            [this](const ext::zmq::Event_type& event)
            {
                // The local count keeps number and line together even if another event raises the
                // counter meanwhile. The first event after the reset is told as event[1].
                const int count = ++monitor_events_;
                const std::string name = ext::zmq::event_type_name(event);
                monitor_lines_.repeat(name, keldo::log::Severity::Debug,
                                      "Prs::gateway:  event[" + std::to_string(count) + "] " + name);
            });
    try
    {
        client_ = std::make_shared<Client>(ZMQ_REQ, url, timeout_ms, 0, Client::Hook(), Client::Hook(), options,
                                           std::move(composer));
    }
    catch (const std::exception& e)
    {
        // The constructor threw, so client_ is still empty from the reset above; only the slot
        // connected to the composer is left to undo.
        monitor_connection_.disconnect();
        const std::string text = "No link to " + url + ": " + e.what();
        KELDO_LOG(Warning, text);
        log("create_client", text);
        return;
    }
    // close() sets closed_ under this same lock. If it ran earlier, the check below interrupts the
    // new client; if it runs later, it finds the client in interruptible_. Without the lock a
    // close() in between could miss the client.
    const std::lock_guard<std::mutex> interrupt_lock(interrupt_mutex_);
    interruptible_ = client_;
    if (closed_)
        client_->interrupt();
}

bool Gateway_node::has_client() const
{
    // Waits while a round trip or create_client() holds mutex_, so the answer can take as long as
    // the reply timeout.
    const std::lock_guard<std::mutex> lock(mutex_);
    return client_ != nullptr;
}

void Gateway_node::close()
{
    // mutex_ must not be taken here: the round trip to be ended holds it until its reply comes.
    // The locked weak pointer keeps the client alive during the interrupt. Nothing sets closed_
    // back to false, so a closed gateway stays closed, also for clients made later.
    const std::lock_guard<std::mutex> lock(interrupt_mutex_);
    closed_ = true;
    if (const auto client = interruptible_.lock())
        client->interrupt();
}

void Gateway_node::set_reply_delivery(Reply_delivery delivery)
{
    const std::lock_guard<std::mutex> lock(delivery_mutex_);
    reply_delivery_ = std::move(delivery);
}

void Gateway_node::set_node_delivery(Node_delivery delivery)
{
    const std::lock_guard<std::mutex> lock(delivery_mutex_);
    node_delivery_ = std::move(delivery);
}

Gateway_node::Control_message Gateway_node::request_default_gateway(const Control_message& request)
{
    // Starts as the request itself, so a closed gateway returns it unanswered. Callers tell the
    // cases apart by has_response().
    Control_message result = request;
    {
        // A REQ socket alternates strictly between sending and receiving, so requests from several
        // threads go one after the other. The lock ends before the definitions are learnt and the
        // traffic is traced.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!client_)
            return request;
        if (!closed_)
        {
            try
            {
                result = client_->request(request, client_->reply_timeout_ms());
            }
            catch (const std::exception& e)
            {
                const std::string text = e.what();
                KELDO_LOG(Warning, "Prs::gateway: " + text);
                log("default gateway (ctrl REQ/REP)", text);
                result = request;
            }
        }
    }
    learn_definitions(result);
    if (log_traffic_)
        trace(node_name(), "default gateway (ctrl REQ/REP)", result);
    return result;
}

void Gateway_node::on_message(const msg::Message_ptr& message)
{
    switch (message->type)
    {
    case msg::types::command:
        if (msg::payload<int>(*message) == msg::commands::start)
        {
            const std::string stars(52, '*');
            KELDO_LOG(Debug, stars + "\n                keldo::prs  \n" + stars);
            start_sequence();
        }
        break;
    case msg::types::control:
    {
        // A message that carries a holder is a part's answer to a request handed on by
        // forward_to_node(). It is counted before the payload is looked at, so an answer without a
        // payload counts too.
        if (message->request)
            count_down_and_reply(*message->request);
        const auto& control = msg::payload<msg::Control_message>(*message);
        if (!control)
            break;
        if (message->flag)
        {
            std::string json;
            {
                // The read access ends with this block, before log() dispatches to the router.
                const auto read = control->read();
                json = ext::jsn::message_to_json_or_empty(*read);
            }
            log("from:internal", json);
        }
        std::optional<std::string> recipient;
        {
            const auto read = control->read();
            // Messages that already hold a response are left alone. Otherwise an answer on the bus
            // would be sent out as a new request.
            if (!read->has_response() && message->control_type &&
                *message->control_type == v1::REMOTE_PROCEDURE_CALL)
                recipient = cmp::rpc_recipient(*read);
        }
        if (!recipient)
            break;
        const auto reply = request_default_gateway(control);
        // A recipient with no registered name gets nothing and the reply is dropped. Without a
        // client the reply is the request itself, so the recipient then receives its message back
        // without a response.
        if (const auto receiver = router_->find_id(*recipient))
        {
            auto answer = msg::make_message(msg::types::control, reply);
            answer->control_type = v1::REMOTE_PROCEDURE_CALL;
            router_->send_to(*receiver, answer, connection_.id);
        }
        break;
    }
    case msg::types::settings:
        apply_settings(*message);
        break;
    default:
        break;
    }
}

void Gateway_node::apply_settings(const msg::Message& message)
{
    const auto& settings = msg::payload<std::shared_ptr<const msg::Settings>>(message);
    if (!settings)
        return;
    // A missing or unreadable value keeps the current setting instead of switching tracing off.
    if (const auto value = read_bool(settings->tree, "gateway_node.log-traffic"))
        log_traffic_ = *value;
}

void Gateway_node::start_sequence()
{
    // The system catalog is asked for first, and each request waits for its reply before the next
    // is sent. The first start uses the ids 1 and 2, a second start 3 and 4. A close() during the
    // first round trip keeps the second from being sent.
    for (const auto type : {v1::GET_SYSTEM_CATALOG, v1::GET_OUTPUT_CATALOG})
    {
        if (closed_)
            return;
        v1::MessageBase base;
        base.mutable_request()->set_id(++request_counter_);
        base.mutable_request()->set_type(type);
        const auto reply = request_default_gateway(lyr::msg::sys::make_message_handle(std::move(base)));
        bool has_response = false;
        {
            const auto read = reply->read();
            has_response = read->has_response();
        }
        // Without a response it is only the request come back, and that is not announced as a
        // catalog.
        if (has_response && router_)
        {
            auto message = msg::make_message(msg::types::control, reply);
            message->control_type = 1;
            router_->dispatch(message, connection_.id);
        }
    }
}

void Gateway_node::handle_rpc_request(const lyr::msg::sys::Message_ptr& holder)
{
    if (!holder || !holder->message)
        return;
    if (lyr::msg::sys::Message_type_extractor()(holder) != v1::REMOTE_PROCEDURE_CALL)
        return;
    bool has_request = false;
    std::optional<std::string> recipient;
    {
        const auto read = holder->message->read();
        has_request = read->has_request();
        if (has_request)
            recipient = cmp::rpc_recipient(*read);
    }
    if (!has_request)
    {
        if (log_traffic_)
            trace(part_names::message_layer, "Error no route found", holder->message);
        return;
    }
    // A named recipient is a part on the router; a request without one is meant for the gateway's
    // own RPC manager.
    if (recipient)
        forward_to_node(holder, *recipient);
    else
        answer_locally(holder);
}

void Gateway_node::forward_to_node(const lyr::msg::sys::Message_ptr& holder, const std::string& recipient)
{
    if (log_traffic_)
        trace(part_names::message_layer, recipient, holder->message);
    const auto receiver = router_ ? router_->find_id(recipient) : std::nullopt;
    // An unknown recipient ends the matter here: nothing is sent and the holder is not counted
    // down.
    if (!receiver)
        return;
    auto message = msg::make_message(msg::types::control, holder->message);
    message->control_type = v1::REMOTE_PROCEDURE_CALL;
    // The holder travels with the message, so that an answer carrying it can be matched to its
    // request in on_message().
    message->request = holder;
    router_->send_to(*receiver, message, connection_.id);
}

void Gateway_node::answer_locally(const lyr::msg::sys::Message_ptr& holder)
{
    if (log_traffic_)
        trace(part_names::message_layer, rpc_manager_target, holder->message);
    {
        // The manager works on the holder's own message in place. The write access ends before
        // count_down_and_reply(), whose trace reads the same message.
        const auto write = holder->message->write();
        rpc_manager_.process_control_message(*write);
    }
    count_down_and_reply(holder);
}

void Gateway_node::count_down_and_reply(const lyr::msg::sys::Message_ptr& holder)
{
    // Of several answers that count one holder down, only the one that
    // takes it from 1 to 0 replies.
    if (holder->expected_answers.load() > 0 && holder->expected_answers.fetch_sub(1) != 1)
    {
        if (log_traffic_)
            trace(node_name(), "nobody, ttl not met.", holder->message);
        return;
    }
    if (log_traffic_)
        trace(node_name(), part_names::message_layer, holder->message);
    // Copied so that the call runs without delivery_mutex_; a delivery may then set a new one
    // without blocking itself. One must be set before requests arrive, since calling an empty
    // std::function throws.
    Reply_delivery delivery;
    {
        const std::lock_guard<std::mutex> lock(delivery_mutex_);
        delivery = reply_delivery_;
    }
    delivery(holder);
}

void Gateway_node::trace(const std::string& sender, const std::string& target, const Control_message& message)
{
    if (!router_ || !message)
        return;
    // Masking overwrites values, so it is done on a copy; the message itself goes on with its real
    // values.
    v1::MessageBase copy;
    {
        const auto read = message->read();
        copy = *read;
    }
    // The values of secret properties never reach a log line.
    if (copy.has_request() && copy.request().HasExtension(v1::RPCRequestMessage::RPCRequest))
    {
        auto& calls = *copy.mutable_request()->MutableExtension(v1::RPCRequestMessage::RPCRequest);
        const std::string recipient = calls.has_recipient() ? calls.recipient() : std::string();
        for (auto& call : *calls.mutable_requests())
        {
            // The first argument of "set" is the property key and stays readable. For the
            // arguments key, a, b both a and b are replaced by the mask. The size test also makes
            // sure that args(0) exists.
            if (call.method() == "set" && call.args_size() > 1 && masked(recipient, call.args(0)))
                for (int i = 1; i < call.args_size(); ++i)
                    call.set_args(i, cmp::pb::secret_value_mask());
            for (auto& property : *call.mutable_properties())
                if (masked(recipient, property.key()))
                    for (auto& value : *property.mutable_values())
                    {
                        value.Clear();
                        value.set_stringvalue(cmp::pb::secret_value_mask());
                    }
        }
    }
    router_->dispatch(
        msg::make_log_message(sender, "to: " + target, ext::jsn::message_to_json_or_empty(copy)),
        connection_.id);
}

bool Gateway_node::masked(const std::string& recipient, const std::string& key)
{
    // A definition learnt from an answer comes first, then the layer's check, then the gateway's
    // own properties. The check is copied and called after the lock is released, so it may use the
    // gateway's setters.
    Secret_check check;
    {
        const std::lock_guard<std::mutex> lock(settings_mutex_);
        check = secret_check_;
        const auto learnt = learnt_definitions_.find(recipient);
        if (learnt != learnt_definitions_.end())
        {
            const auto property = learnt->second.find(key);
            if (property != learnt->second.end())
                return property->second;
        }
    }
    if (check)
        if (const auto secret = check(recipient, key))
            return *secret;
    // The gateway's own properties answer requests that name no recipient.
    if (recipient.empty())
        if (const auto property = rpc_manager_.properties().find_property(key))
            return property->is_secret();
    // Nothing is known about this property, so its value counts as secret.
    return true;
}

void Gateway_node::learn_definitions(const Control_message& message)
{
    if (!message)
        return;
    const auto read = message->read();
    // Both halves are needed: the recipient's name stands in the request, the definitions in the
    // response.
    if (!read->has_request() || !read->has_response() ||
        !read->request().HasExtension(v1::RPCRequestMessage::RPCRequest) ||
        !read->response().HasExtension(v1::RPCResponseMessage::RPCResponse))
        return;
    const auto& calls = read->request().GetExtension(v1::RPCRequestMessage::RPCRequest);
    const std::string recipient = calls.has_recipient() ? calls.recipient() : std::string();
    const auto& answers = read->response().GetExtension(v1::RPCResponseMessage::RPCResponse);
    const std::lock_guard<std::mutex> lock(settings_mutex_);
    for (const auto& answer : answers.response())
        for (const auto& definition : answer.properties())
        {
            if (!definition.has_id())
                continue;
            bool secret = definition.valuetype() == v1::PipelineComponentPropertyDefinition::SECRET;
            // The attribute's presence is enough; its value is not looked at.
            for (const auto& attribute : definition.attributes())
                secret = secret || attribute.key() == cmp::secret_attribute_key();
            const auto known = learnt_definitions_.find(recipient);
            if (known != learnt_definitions_.end())
                if (const auto found = known->second.find(definition.id()); found != known->second.end())
                {
                    // The latest definition wins. An update costs no bytes, so known properties
                    // stay current even when the bound is reached.
                    found->second = secret;
                    continue;
                }
            // The recipient's name is counted anew for each property. A name of 20 bytes with ids
            // of 12 costs 32 bytes each, which leaves room for 8192 properties. One that no longer
            // fits is skipped, and a shorter one after it may still be kept.
            const std::size_t bytes = recipient.size() + definition.id().size();
            if (learnt_bytes_ + bytes > learnt_bytes_bound)
                continue;
            learnt_bytes_ += bytes;
            learnt_definitions_[recipient].emplace(definition.id(), secret);
        }
}

void Gateway_node::log(const std::string& header, const std::string& content)
{
    // Before attach() there is no router and the line is dropped, so create_client() can be called
    // earlier.
    if (router_)
        router_->dispatch(msg::make_log_message(node_name(), header, content), connection_.id);
}

} // namespace keldo::lyr::prs
