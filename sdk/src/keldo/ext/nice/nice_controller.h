// The life of one peer-to-peer link of the Nice gateway: meets the peer
// through the outside signalling server (a REQ socket to its request port, a
// SUB socket to its publish port), exchanges the ICE descriptions, watches
// the connection and negotiates again when it is lost. A state machine on
// one thread of the shared pool, next to the GLib main loop (on a private
// main context) that serves libnice on another.
#pragma once

#include "keldo/ext/nice/nice_context.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <zmq.hpp>

typedef struct _GMainLoop GMainLoop;

namespace Keldo::RTC::ControlMessages
{
class MessageBase;
}

namespace keldo::ext::nice
{

class NiceController
{
  public:
    enum State : std::int32_t
    {
        Start = 0,
        Initialize = 1,
        Register = 2,
        WaitForCandidates = 3,
        AnswerIce = 4,
        OpenConnection = 5,
        Active = 6,
        Hangup = 7,
        CloseConnection = 8,
        Exit = 9,
    };
    static const char* state_name(std::int32_t state);

    using Data_signal = NiceContext::Data_signal;

    NiceController(std::string signalling_server, std::uint16_t request_port, std::uint16_t subscribe_port,
                   std::string stun_server, std::uint16_t stun_port, bool master, std::string identifier,
                   std::string session_id, Relay_account relay = {});
    // Stops the controller when it still runs.
    ~NiceController();
    NiceController(const NiceController&) = delete;
    NiceController& operator=(const NiceController&) = delete;

    // Once per controller: the main loop and the state machine on the shared pool.
    void start();
    // Exit, whatever the state machine does; returns when it has ended.
    void stop();

    // Queues the payload for the peer; false unless the link is Active.
    bool send(const char* bytes, std::size_t size);

    // Every payload from the peer, on the main loop's thread.
    Data_signal& data_signal() { return data_signal_; }
    std::int32_t state() const { return state_; }
    const std::string& identifier() const { return identifier_; }

    // Polls of the request socket per request; the waits for gathering take one fewer.
    static constexpr int attempts = 5;
    static constexpr int poll_time_ms = 300;
    static constexpr int pause_ms = 300;

  private:
    using Message = Keldo::RTC::ControlMessages::MessageBase;

    void set_state(State state);
    void run_state_machine();
    void initialize();
    void wait_for_candidates();
    void negotiate();
    void supervise();
    void open_connection();
    void clean_up();

    void handle_peer_message(const Message& message);
    // A frame from the SUB socket within one poll time; nothing when none came.
    std::optional<Message> receive_published();
    bool wait_for_gathering();

    bool send_request(const Message& message);
    bool send_registration();
    bool send_hangup();
    bool send_offer();
    bool send_answer();
    bool send_candidates();
    Message signalling_request() const;

    bool connect_request_socket();
    bool connect_subscribe_socket();
    void pause(int milliseconds);
    void run_main_loop();

    const std::string signalling_server_;
    const std::uint16_t request_port_;
    const std::uint16_t subscribe_port_;
    const std::string stun_server_;
    const std::uint16_t stun_port_;
    const bool master_;
    const std::string identifier_;
    const std::string session_id_;
    const Relay_account relay_;

    std::atomic<bool> running_{false};
    std::atomic<bool> stop_requested_{false};
    std::atomic<std::int32_t> state_{Start};
    Data_signal data_signal_;

    std::mutex ice_mutex_;
    std::unique_ptr<NiceContext> ice_;
    boost::signals2::scoped_connection ice_connection_;

    std::optional<::zmq::context_t> zmq_context_;
    std::optional<::zmq::socket_t> request_socket_;
    std::optional<::zmq::socket_t> subscribe_socket_;
    bool request_connected_ = false;
    bool subscribe_connected_ = false;

    // The shared pool that runs the two tasks, held while they may run.
    std::shared_ptr<void> pool_;
    GMainContext* main_context_ = nullptr;
    GMainLoop* main_loop_ = nullptr;

    // The state machine thread's own: the round's exchange and peer.
    bool exchanged_ = false;
    std::int32_t candidate_count_ = 0;
    std::string peer_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool exited_ = false;
    bool loop_quit_ = false;
    bool loop_started_ = false;
    bool loop_done_ = false;
};

} // namespace keldo::ext::nice
