// One libnice agent for one peer-to-peer link of the Nice gateway: gathers
// the local candidates (with a STUN server that may also relay over TURN),
// gives the local session description, takes the peer's, follows the ICE
// component state and carries framed payloads over the reliable stream.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/ext/nice/nice_frame.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;
typedef struct _NiceAgent NiceAgent;
typedef struct _NiceCandidate NiceCandidate;

namespace keldo::ext::nice
{

// The account with which the STUN server is registered as TURN relay; an
// empty user name registers no relay.
struct Relay_account
{
    std::string username;
    std::string password;
};

// "a=ice-pwd:" values replaced by "********", for log lines.
std::string mask_ice_passwords(const std::string& sdp);

class NiceContext
{
  public:
    using Data_signal =
        boost::signals2::signal<void(const char*, std::size_t), keldo::detail::Catching_combiner<void>>;

    // All libnice work (signals, timers, the receive handler, the writing of
    // queued frames) runs on the main context's loop.
    NiceContext(const std::string& stun_server, std::uint16_t stun_port, bool master,
                GMainContext* main_context, const Relay_account& relay = {});
    // From any thread: the agent is released on the main context's loop (or
    // here, when no loop runs it).
    ~NiceContext();
    NiceContext(const NiceContext&) = delete;
    NiceContext& operator=(const NiceContext&) = delete;

    // Starts candidate gathering; false (logged) when it cannot start.
    bool gather();
    // The peer's description; the number of remote candidates taken.
    int process_sdp(const std::string& sdp);

    // Queues one framed payload for the loop to write. -1 when not ready; 0
    // when the queue already holds max_frame_payload bytes (the payload is
    // refused, with one Warning per burst); else the frame's size.
    std::int32_t send(const char* bytes, std::size_t size);

    bool gathering_done() const { return gathering_done_; }
    bool ready() const { return ready_; }
    bool failed() const { return failed_; }
    // Valid once gathering_done() is seen true.
    const std::string& local_sdp() const { return local_sdp_; }
    const std::string& role() const { return role_; }

    // Every complete payload received, on the loop's thread.
    Data_signal& data_signal() { return data_signal_; }

  private:
    static void on_gathering_done(NiceAgent* agent, unsigned stream_id, void* self);
    static void on_component_state(NiceAgent* agent, unsigned stream_id, unsigned component_id,
                                   unsigned state, void* self);
    static void on_selected_pair(NiceAgent* agent, unsigned stream_id, unsigned component_id,
                                 NiceCandidate* local, NiceCandidate* remote, void* self);
    static void on_writable(NiceAgent* agent, unsigned stream_id, unsigned component_id, void* self);
    static void on_receive(NiceAgent* agent, unsigned stream_id, unsigned component_id, unsigned size,
                           char* bytes, void* self);
    static int on_flush(void* self);

    // On the loop: writes queued frames while the agent takes them.
    void flush();
    // Schedules flush on the loop unless it is scheduled; under mutex_.
    void schedule_flush();
    void release_agent();

    std::string stun_server_;
    std::uint16_t stun_port_;
    bool master_;
    std::string role_;
    GMainContext* main_context_;
    NiceAgent* agent_ = nullptr;
    unsigned stream_id_ = 0;
    std::atomic<bool> gathering_done_{false};
    std::atomic<bool> ready_{false};
    std::atomic<bool> failed_{false};
    std::string local_sdp_;
    Frame_reassembler reassembler_;
    Data_signal data_signal_;

    std::mutex mutex_;
    bool writable_ = true;
    std::deque<std::string> queue_;
    std::size_t queued_bytes_ = 0;
    std::size_t sent_of_front_ = 0;
    GSource* flush_source_ = nullptr;
    bool refusing_ = false;
};

} // namespace keldo::ext::nice
