/*
 * Turns bus deliveries into exchanges over whichever link the served system's record names, ZeroMQ
 * or serial. Layer events set the address and open or close the link; on_message then picks the
 * path by link kind, and the answer replaces the request inside the same bus message before
 * node_.reply. mutex_ guards the link state: a ZeroMQ request releases it while waiting and
 * afterwards compares link generations, whereas a serial request keeps it and waits on
 * response_mutex_ for the frame that on_serial_frame stores. Taking mutex_ on the frame's path
 * would therefore block the very answer being awaited.
 */
#include "keldo/lyr/msg/sys/network_client_node.h"

#include "keldo/cmp/service_lookup.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/bst/asio/serial_port.h"
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/sys/capabilities_client_node.h"
#include "keldo/lyr/msg/sys/client_node_base.h"
#include "keldo/lyr/msg/sys/client_security.h"
#include "keldo/ptc/kld/hdlc_transcoder.h"

#include <boost/signals2/connection.hpp>

#include <climits>
#include <iostream>

namespace keldo::lyr::msg::sys::pimpl
{

namespace v1 = pb::controlmessages::v1;
using ext::bst::asio::Async_serial_port;
using ptc::kld::Hdlc_kind;
using ptc::kld::Hdlc_transcoder;

namespace
{
using Request_client = ext::zmq::Zmq_client<Message_handle, keldo::msg::zmq::Safe_transcoder>;

constexpr int settle_time_ms = 250;
constexpr std::uint8_t answer_address = 0;
constexpr std::uint8_t unsolicited_address = 1;

// An empty handle counts as no response. The read lock lasts only for this expression.
bool has_response(const Message_handle& message)
{
    return message && message->read()->has_response();
}
} // namespace

// Held by shared_ptr, so a request in progress keeps its client alive after the node has dropped
// the link. The monitor connection is declared last and thus ends before the client is destroyed.
struct Network_client_node::Zmq_link
{
    std::string address;
    std::unique_ptr<Request_client> client;
    boost::signals2::scoped_connection monitor;
};

// The open serial line: port, framing and the four connections between them
// and the node. Reads complete on pool threads; they reach the line only
// while it is wired.
struct Network_client_node::Serial_link
{
    std::shared_ptr<Async_serial_port> port;
    Hdlc_transcoder transcoder;
    boost::signals2::scoped_connection write;
    boost::signals2::scoped_connection frame;
    boost::signals2::scoped_connection error;
    boost::signals2::scoped_connection read;

    void close()
    {
        // Incoming bytes are cut off first and the port is stopped last, after nothing can write
        // to it through the transcoder any more.
        read.disconnect();
        frame.disconnect();
        error.disconnect();
        write.disconnect();
        port->stop();
    }
};

Network_client_node::Network_client_node(std::shared_ptr<Service_bus> bus, Event_output events,
                                         std::shared_ptr<System_record> system)
    : events_(std::move(events)), system_(std::move(system))
{
    // Checked before the node joins the bus, because the handlers dereference system_ without a
    // test.
    if (!system_)
        throw Invalid_pointer();
    node_.attach("NETWORK_CLIENT", std::move(bus), {},
                 [this](const Message_ptr& message)
                 { run_guarded("Network_client_node", [&] { on_message(message); }); });
}

Network_client_node::~Network_client_node()
{
    node_.detach();
    // close_link needs the mutex, and the wait below releases it again, which a returning request
    // needs in order to count itself down.
    std::unique_lock<std::mutex> lock(mutex_);
    close_link();
    // A request under way still hands its message back through the node.
    requests_done_.wait(lock, [this] { return requests_under_way_ == 0; });
}

double Network_client_node::request_timeout(const Message& message)
{
    // A message's own value wins even when it is 0. The final 5 seconds apply to a message without
    // a handle or without a request part.
    if (message.timeout)
        return *message.timeout;
    if (message.message)
    {
        const auto control = message.message->read();
        if (control->has_request())
            return request_wait_seconds(control->request().type());
    }
    return 5.0;
}

void Network_client_node::on_layer_event(Layer_event event)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    switch (event)
    {
    case Layer_event::Started:
    case Layer_event::Resume:
        open_link();
        break;
    case Layer_event::Nodes_created:
        break;
    case Layer_event::System_changed:
        // Only records the new link data; an open link stays as it is until a later event opens or
        // closes one. The read lock on the record lasts for the whole call.
        update_from_system(*system_->read());
        break;
    case Layer_event::Reset:
    case Layer_event::Stopped:
    case Layer_event::Suspend:
        close_link();
        break;
    }
}

// Takes no lock itself: on_layer_event calls it with mutex_ held.
void Network_client_node::update_from_system(const Discovered_system& system)
{
    // These two are cleared on every update, while link kind and address keep their former values
    // when the system offers no complete control service or one with another protocol.
    curve_required_ = false;
    hardware_id_.clear();
    if (system.has_hardware_id())
        hardware_id_ = system.hardware_id();
    const auto* control = cmp::find_service_by_urn(system, cmp::control_service_urn());
    if (!control || !control->has_url() || !control->has_protocol())
        return;
    if (control->protocol() == v1::Service::P_ZMQ_REP)
    {
        link_kind_ = zmq_link;
        address_ = control->url();
        if (const auto star = address_.find('*'); star != std::string::npos)
            address_.replace(star, 1, system.hostname());
        for (const auto& entry : control->security())
        {
            KELDO_LOG_STREAM(Debug) << "Security  : " << entry << std::endl;
            if (entry == "curve")
                curve_required_ = true;
        }
    }
    else if (control->protocol() == v1::Service::P_SERIAL)
    {
        link_kind_ = serial_link;
        // Serial addresses begin "com://".
        address_ = control->url().size() > 6 ? control->url().substr(6) : std::string();
    }
}

void Network_client_node::open_link()
{
    if (link_kind_ == zmq_link)
        open_zmq_link();
    else if (link_kind_ == serial_link)
        open_serial_link();
}

void Network_client_node::open_zmq_link()
{
    // A repeated Started or Resume with an unchanged address keeps the present client and does not
    // raise the generation.
    if (zmq_ && zmq_->address == address_)
        return;
    // The old link goes before the security check, so a refusal or a failed construction leaves
    // zmq_ empty and requests are dropped instead of going to the former address.
    drop_zmq_link();
    // The monitor tells when the system's socket went away and came back.
    std::map<std::string, std::string> settings{{"monitor", "on"}};
    const auto security = client_security(curve_required_, *system_->read());
    if (security.outcome == Client_security::Outcome::refused)
    {
        // Ending the GUI here would lose its user's unsaved work: no link is
        // opened, and the requests stay unanswered.
        KELDO_LOG_STREAM(Debug) << security.text << std::endl;
        KELDO_LOG(Error, "Network_client_node: no link to " + address_ +
                             ": the machine folder of hardware id " + hardware_id_ +
                             " was not found exactly once.");
        return;
    }
    if (!security.text.empty())
        KELDO_LOG(Warning, security.text);
    // Merged last, so a security setting replaces an earlier one of the same key.
    for (const auto& [key, value] : security.settings)
        settings[key] = value;
    try
    {
        auto link = std::make_unique<Zmq_link>();
        link->address = address_;
        link->client =
            std::make_unique<Request_client>(ZMQ_REQ, address_, 5000, settle_time_ms, Request_client::Hook(),
                                             Request_client::Hook(), settings);
        // Cleared before the monitor is connected: what happened on the former link must not make
        // the first answer of this one look like a renewal.
        monitor_state_ = 0;
        peer_lost_ = false;
        link_renewed_pending_ = false;
        unanswered_ = false;
        link->monitor = link->client->composer()->monitor().signal().connect(
            [this](const ext::zmq::Event_type& event) { on_monitor_event(static_cast<int>(event)); });
        zmq_ = std::move(link);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, "Network_client_node: no link to " + address_ + ": " + e.what());
    }
}

// Touches atomics only and takes no mutex_, so it can run while another thread holds the node's
// lock.
void Network_client_node::on_monitor_event(int event)
{
    // Retries are counted though not printed, so the printed numbers can jump: a disconnection as
    // 1, three retries and a connection show as event[1] and event[5].
    ++monitor_state_;
    const auto type = static_cast<ext::zmq::Event_type>(event);
    if (type == ext::zmq::Event_type::Disconnected)
        peer_lost_ = true;
    else if (type == ext::zmq::Event_type::Connected && peer_lost_.exchange(false))
        link_renewed_pending_ = true;
    // The retries repeat while the system is away: only the changes are told.
    if (type == ext::zmq::Event_type::Connect_retried || type == ext::zmq::Event_type::Connect_delayed)
        return;
    KELDO_LOG_STREAM(Debug) << "Network_client_node:  event[" << monitor_state_ << "] " << ext::zmq::event_type_name(type)
              << std::endl;
}

void Network_client_node::open_serial_link()
{
    // The previous port is closed before the device is opened again: two
    // readers of one line would split an answer between them.
    if (serial_)
    {
        serial_->close();
        serial_.reset();
    }
    try
    {
        auto link = std::make_shared<Serial_link>();
        link->port = std::make_shared<Async_serial_port>(ext::bst::asio::Io_service_context::instance(),
                                                         address_, baud_rate);
        // The slots for writing and decoded frames hold a plain pointer because their connections
        // live inside the link itself; a shared_ptr there would keep the link alive through its
        // own members.
        Serial_link* raw = link.get();
        link->write =
            link->transcoder.encoded().connect([raw](const char* bytes, std::uint64_t count)
                                               { raw->port->write(bytes, static_cast<std::size_t>(count)); });
        link->frame = link->transcoder.decoded().connect(
            [this, raw](std::uint8_t address, const char* bytes, std::uint64_t count)
            {
                // Acknowledgements and rejects carry no message.
                if (raw->transcoder.received_control().kind == Hdlc_kind::Data)
                    on_serial_frame(address, reinterpret_cast<const std::uint8_t*>(bytes),
                                    static_cast<std::size_t>(count));
            });
        link->error = link->transcoder.error().connect(
            [](Hdlc_transcoder::Error kind)
            {
                if (kind == Hdlc_transcoder::Decode_error)
                    KELDO_LOG(Error, "Could not deserialize message");
            });
        // Bytes arrive on pool threads, possibly while the link is being dropped. Locking the weak
        // pointer keeps the line alive for this one receive, or skips the bytes when it has gone.
        link->read = link->port->data_received().connect(
            [weak = std::weak_ptr<Serial_link>(link)](const char* bytes, std::uint64_t count)
            {
                if (const auto line = weak.lock())
                    line->transcoder.receive(bytes, static_cast<std::size_t>(count));
            });
        // Started only after all four connections exist, so that the first bytes already find the
        // decoder. If anything above throws, serial_ stays empty.
        link->port->start();
        serial_ = std::move(link);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, std::string("Serial-client failed: ") + e.what());
    }
}

void Network_client_node::drop_zmq_link()
{
    // A request under way may keep the link a while: its events reach the node no more.
    if (zmq_)
        zmq_->monitor.disconnect();
    zmq_.reset();
    // Raised even when no link was open. A request that noted generation 3 finds 4 on its return
    // and knows that its link has ended.
    ++link_generation_;
}

void Network_client_node::close_link()
{
    drop_zmq_link();
    if (serial_)
    {
        serial_->close();
        serial_.reset();
    }
}

// The lock is passed on by reference to the ZeroMQ path, which releases it during the exchange;
// the serial path runs entirely under it.
void Network_client_node::on_message(const Message_ptr& message)
{
    if (!message || !message->message)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    if (link_kind_ == serial_link)
        request_over_serial(message);
    else if (link_kind_ == zmq_link)
        request_over_zmq(lock, message);
    else
        node_.reply(message);
}

void Network_client_node::request_over_zmq(std::unique_lock<std::mutex>& lock, const Message_ptr& message)
{
    // A link that is not open drops the request; the requester's own wait applies.
    const std::shared_ptr<Zmq_link> link = zmq_;
    if (!link)
        return;
    // Noted under the same lock as the link pointer, so both describe the same link.
    const auto generation = link_generation_;
    // The client takes milliseconds: a timeout of 2.5 seconds becomes 2500.
    const auto timeout_ms = static_cast<int>(request_timeout(*message) * 1000.0);
    // Counted before the unlock; otherwise the destructor could see zero and finish while this
    // request still uses the node.
    ++requests_under_way_;
    lock.unlock();
    try
    {
        // On a time-out the client makes its socket anew, so a late answer
        // is never taken for the next request's.
        message->message = link->client->request(message->message, timeout_ms);
    }
    catch (const ext::zmq::Undecodable_answer&)
    {
        KELDO_LOG(Error, "Could not deserialize message");
    }
    catch (const ext::zmq::Request_timeout&)
    {
        // The client's new socket has no monitor: the next answer counts as
        // the link made again.
        unanswered_ = true;
    }
    catch (const ext::zmq::Request_error&)
    {
        // Not sent or not answered in time: the message goes back without answer.
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Warning, e);
    }
    try
    {
        // Comes before the renewal flags are read, so that a reconnection reported here still
        // counts for this answer.
        link->client->composer()->drain_events();
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Warning, e);
    }
    lock.lock();
    --requests_under_way_;
    requests_done_.notify_all();
    // The answer of a link closed meanwhile belongs to a connection that has ended.
    message->is_response = generation == link_generation_ && has_response(message->message);
    // The single | is deliberate: both flags must be cleared at once. With || a set first flag
    // would leave the second standing, and the next answer would report the same renewal again.
    // Without an answer neither flag is touched.
    const bool renewed =
        message->is_response && (link_renewed_pending_.exchange(false) | unanswered_.exchange(false));
    // Told before the answer goes back, so that its receivers see the
    // renewal first.
    if (renewed)
    {
        lock.unlock();
        {
            // Held during the call, so the handler itself must not call set_link_renewed_handler,
            // which locks the same mutex.
            const std::lock_guard<std::mutex> handler_lock(handler_mutex_);
            if (link_renewed_)
                link_renewed_();
        }
        lock.lock();
    }
    node_.reply(message);
}

void Network_client_node::set_link_renewed_handler(std::function<void()> handler)
{
    // Waits for a call under way, so that a cleared handler is called no more.
    const std::lock_guard<std::mutex> lock(handler_mutex_);
    link_renewed_ = std::move(handler);
}

void Network_client_node::request_over_serial(const Message_ptr& message)
{
    if (!serial_)
        return;
    // Set first, so that each failure below hands the message back as unanswered.
    message->is_response = false;
    std::string bytes;
    std::int32_t id = 0;
    bool has_id = false;
    {
        // The read lock on the message ends with this block, before the wait begins.
        const auto control = message->message->read();
        control->SerializePartialToString(&bytes);
        if (control->has_request() && control->request().has_id())
        {
            id = control->request().id();
            has_id = true;
        }
    }
    {
        // Discards a frame left from an earlier request. This has to precede the send, since
        // clearing the flag afterwards could wipe out a quick answer.
        const std::lock_guard<std::mutex> lock(response_mutex_);
        response_ready_ = false;
    }
    serial_->transcoder.send(answer_address, bytes.data(), bytes.size());

    // Fixed once for the whole loop, so dropped answers do not prolong the wait: with 4 seconds, a
    // late answer after 1 second leaves 3.
    const auto deadline = std::chrono::steady_clock::now() + serial_wait_;
    std::unique_lock<std::mutex> lock(response_mutex_);
    for (;;)
    {
        if (!response_ready_changed_.wait_until(lock, deadline, [this] { return response_ready_; }))
        {
            KELDO_LOG(Error, "No response");
            break;
        }
        response_ready_ = false;
        const std::string frame = std::move(response_);
        auto answer = std::make_shared<Control_message>();
        // The parser takes its length as an int, hence the size check. The partial parse accepts
        // missing required fields, which IsInitialized then rejects.
        if (frame.size() > static_cast<std::size_t>(INT_MAX) ||
            !answer->ParsePartialFromArray(frame.data(), static_cast<int>(frame.size())) ||
            !answer->IsInitialized())
        {
            KELDO_LOG(Error, "Could not deserialize message");
            break;
        }
        // An answer to an earlier request that came after its wait ended is
        // not this request's answer; the wait goes on.
        if (has_id && answer->has_response() && answer->response().responseto() != id)
        {
            // For request 8, a response to 7 ends up here. An answer without a response part, or
            // any answer to a request without an id, is not filtered.
            KELDO_LOG(Debug, "Network_client_node: a late serial answer was dropped");
            continue;
        }
        message->message = make_message_handle(std::move(answer));
        message->is_response = has_response(message->message);
        break;
    }
    // Released before the reply, so that the port's thread can store frames meanwhile.
    lock.unlock();
    node_.reply(message);
}

// Runs on the port's thread and avoids mutex_, which the waiting serial request holds. Frames with
// other addresses are ignored.
void Network_client_node::on_serial_frame(std::uint8_t address, const std::uint8_t* bytes, std::size_t count)
{
    if (address == answer_address)
    {
        {
            const std::lock_guard<std::mutex> lock(response_mutex_);
            // There is a single slot: a second answer arriving before the first is taken
            // overwrites it.
            response_.assign(reinterpret_cast<const char*>(bytes), count);
            response_ready_ = true;
        }
        response_ready_changed_.notify_one();
    }
    else if (address == unsolicited_address)
    {
        auto message = std::make_shared<Control_message>();
        if (count > static_cast<std::size_t>(INT_MAX) ||
            !message->ParsePartialFromArray(bytes, static_cast<int>(count)) || !message->IsInitialized())
        {
            KELDO_LOG(Error, "Could not deserialize message");
            return;
        }
        // The event output may be empty; the decoded message is then dropped.
        if (events_)
            events_(make_message_handle(std::move(message)));
    }
}

// Like the other getters it locks mutex_, and so can wait as long as a running serial request
// does.
std::int32_t Network_client_node::link_kind() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return link_kind_;
}

std::string Network_client_node::address() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return address_;
}

bool Network_client_node::curve_required() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return curve_required_;
}

std::string Network_client_node::hardware_id() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return hardware_id_;
}

bool Network_client_node::link_open() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Tells that a link object exists, not that the peer is reachable: a ZeroMQ link stays open in
    // this sense while its system is away.
    return zmq_ != nullptr || serial_ != nullptr;
}

} // namespace keldo::lyr::msg::sys::pimpl
