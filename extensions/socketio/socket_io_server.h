// The control bridge: control requests that a Socket.IO server sends in the
// event "send-ctrl" go to the service's control socket, and the answers that
// carry a response go back in the event "ctrl". Whoever can reach the
// Socket.IO server controls the service through it.
#pragma once

#include "keldo/log/refusal_log.h"
#include "keldo/ext/sio/sio_client.h"
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/xtn/cap/run/extension_runnable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace keldo::xtn::socketio
{

using Message_handle = keldo::msg::zmq::Message_handle;
using Control_client = ext::zmq::Zmq_client<Message_handle, keldo::msg::zmq::Safe_transcoder>;

// The capability that both runnables list.
const std::string& system_v2_service_name();

class Socket_io_server final : public cap::run::Extension_runnable
{
  public:
    // Connects the control client at once (with the CURVE client part when
    // the service runs its control socket with CURVE); names of no request
    // type are skipped.
    Socket_io_server(std::string control_endpoint, std::string socket_io_address,
                     const std::vector<std::string>& blacklist);
    ~Socket_io_server() override;

    int type() const override;
    void start() override;
    void stop() override;

    void on_send_ctrl(const ext::sio::Event& event);
    void emit_reply(const Message_handle& message);

    const std::unordered_set<std::int32_t>& blacklist() const { return blacklist_; }

  private:
    std::string control_endpoint_;
    std::string socket_io_address_;
    std::unordered_set<std::int32_t> blacklist_;
    Control_client control_client_;
    std::unique_ptr<ext::sio::Client> client_;
    // Reset by start and stop on the host's thread, used by the handlers on
    // the network thread.
    std::atomic<std::int32_t> next_request_id_{0};
    // Refused events: a peer can send them as fast as it likes.
    // A few lines of each kind in a row, for reading what a peer sent.
    log::Refusal_log refusals_{log::Severity::Warning, 20};
};

} // namespace keldo::xtn::socketio
