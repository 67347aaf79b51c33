// The network client node of a client layer ("NETWORK_CLIENT"): carries every
// control request that reaches it to the connected system, one at a time,
// and hands the answered message back into the bus. The link is a ZeroMQ REQ
// socket (with CURVE when the system asks for it) or a serial line with one
// HDLC frame per message at 115200 baud.
#pragma once

#include "keldo/lyr/msg/sys/discovered_system.h"
#include "keldo/lyr/msg/sys/layer_event.h"
#include "keldo/lyr/msg/sys/node.h"
#include "keldo/reader_writer_safe.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace keldo::lyr::msg::sys::pimpl
{

class Network_client_node
{
  public:
    using Event_output = std::function<void(const Message_handle&)>;
    using System_record = Reader_writer_safe<Discovered_system>;

    // Link kinds.
    static constexpr std::int32_t no_link = 0;
    static constexpr std::int32_t serial_link = 1;
    static constexpr std::int32_t zmq_link = 2;
    static constexpr unsigned baud_rate = 115200;

    // Joins the bus as "NETWORK_CLIENT" without message types. events: the
    // layer's event stream, which gets the messages that the serial line
    // brings unasked; system: the layer's record of the served system.
    Network_client_node(std::shared_ptr<Service_bus> bus, Event_output events,
                        std::shared_ptr<System_record> system);
    ~Network_client_node();
    Network_client_node(const Network_client_node&) = delete;
    Network_client_node& operator=(const Network_client_node&) = delete;

    // Started and Resume open the link, System_changed takes the system's
    // link, Reset, Stopped and Suspend close it.
    void on_layer_event(Layer_event event);
    // Carries the request and hands the message back; without a link kind at
    // once unanswered, with a link that is not open not at all. A ZeroMQ
    // request does not hold up a close of its link: an answer that comes
    // after the close is handed back as unanswered.
    void on_message(const Message_ptr& message);
    // Each decoded frame of the serial line: address 0 answers, 1 unsolicited messages.
    void on_serial_frame(std::uint8_t address, const std::uint8_t* bytes, std::size_t count);

    // Link kind, address, CURVE flag and hardware id from the system's control service.
    void update_from_system(const Discovered_system& system);

    // The message's own wait when it has one; else by the request's type.
    static double request_timeout(const Message& message);

    std::int32_t link_kind() const;
    std::string address() const;
    bool curve_required() const;
    std::string hardware_id() const;
    bool link_open() const;
    // Called (outside the node's lock; an empty handler clears it, once no
    // call is under way) before the first answer over a ZeroMQ
    // link that broke and was made again since the answer before (the
    // system's socket closed and a socket at its address took the link
    // again, or a request went unanswered): the system may be a new instance
    // of the service, restarted before its loss was noticed.
    void set_link_renewed_handler(std::function<void()> handler);
    // How long a serial request waits for its answer (4 s).
    void set_serial_wait(std::chrono::milliseconds wait) { serial_wait_ = wait; }

    Node& node() { return node_; }
    const Node& node() const { return node_; }

  private:
    struct Zmq_link;
    struct Serial_link;

    void open_link();
    void open_zmq_link();
    void open_serial_link();
    void close_link();
    void drop_zmq_link();
    void request_over_zmq(std::unique_lock<std::mutex>& lock, const Message_ptr& message);
    void request_over_serial(const Message_ptr& message);
    void on_monitor_event(int event);

    Node node_;
    Event_output events_;
    std::shared_ptr<System_record> system_;
    // Held by every handler, and by a serial request for its whole run. A
    // ZeroMQ request lets it go while it waits for its answer on the link it
    // holds (whose client takes one request at a time), so that closing the
    // link, a disconnection, never waits for a peer's answer; the link's
    // generation tells an answer from a link closed meanwhile.
    mutable std::mutex mutex_;
    std::int32_t link_kind_ = no_link;
    std::string address_;
    bool curve_required_ = false;
    std::string hardware_id_;
    std::shared_ptr<Zmq_link> zmq_;
    std::uint64_t link_generation_ = 0;
    // ZeroMQ requests waiting for their answers; the destructor waits for them.
    int requests_under_way_ = 0;
    std::condition_variable requests_done_;
    std::shared_ptr<Serial_link> serial_;
    std::atomic<int> monitor_state_{0};
    // Guards the handler and its calls.
    std::mutex handler_mutex_;
    std::function<void()> link_renewed_;
    // The link's peer went away (its monitor's disconnection); renewed: a
    // connection came after that; unanswered: a request timed out (the
    // client's new socket has no monitor), so the next answer renews.
    std::atomic<bool> peer_lost_{false};
    std::atomic<bool> link_renewed_pending_{false};
    std::atomic<bool> unanswered_{false};
    // The serial answer and its flag, which the port's thread fills.
    std::mutex response_mutex_;
    std::condition_variable response_ready_changed_;
    std::string response_;
    bool response_ready_ = false;
    std::chrono::milliseconds serial_wait_{4000};
};

} // namespace keldo::lyr::msg::sys::pimpl
