// The GUI's discoverer service: while the GUI is not connected it broadcasts
// a DISCOVER_SYSTEMS request every 30 s (to the System V2 port 5555 and the
// System V1 port 4444) naming its PULL socket, and writes every answer that
// systems push there to its "control_pipe".
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/contracts/shared_pipe.h"
#include "keldo/lyr/msg/sys/layer_event.h"
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/lyr/pipe_container.h"
#include "keldo/lyr/program_option.h"
#include "keldo/run/runnable.h"

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::net::discover
{
class Discoverer;
}

namespace keldo::lyr::msg::sys
{

// "discoverer-url", default "tcp://*:5556".
Program_option<util::Zmq_uri> discoverer_url_option();
// The group "Discoverer service" (line length 80, description length 40).
boost::program_options::options_description discoverer_option_group();

class Discovery_layer
{
  public:
    using Runnable_list = std::vector<std::shared_ptr<run::Runnable>>;
    using Layer_signal = boost::signals2::signal<void(Layer_event), keldo::detail::Catching_combiner<void>>;
    using Control_pipe = contracts::Pipe_implementation<Message_handle>;

    // Reads "discoverer-url" from the process-wide parsed options.
    Discovery_layer();
    explicit Discovery_layer(const boost::program_options::variables_map& variables);
    // Ends the loop and emits Stopped.
    ~Discovery_layer();
    Discovery_layer(const Discovery_layer&) = delete;
    Discovery_layer& operator=(const Discovery_layer&) = delete;

    // The PULL socket at the address as a blocking runnable (made on the
    // first call); every message it receives goes out on "control_pipe".
    Runnable_list runnables();

    // Blocking: emits Started, then broadcasts at once and every 30 s while
    // not paused, until stop.
    void run();
    void start() { run(); }
    // Ends run within half a second; emits Stopped.
    void stop();
    // No broadcasts while a system is connected; each emits its event.
    void suspend();
    void resume();

    const std::string& address() const { return address_; }
    bool running() const { return running_; }
    bool paused() const { return paused_; }
    Layer_signal& layer_signal() { return events_; }
    const std::shared_ptr<Control_pipe>& control_pipe() const { return control_pipe_; }
    const Pipe_container& pipe_container() const { return pipes_; }
    const net::discover::Discoverer& discoverer(int kind) const;

  private:
    void receive(const Message_handle& message);

    struct Pull_server;
    std::shared_ptr<Pull_server> pull_server_;
    std::shared_ptr<net::discover::Discoverer> discoverer_v1_;
    std::shared_ptr<net::discover::Discoverer> discoverer_v2_;
    std::string address_;
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    std::mutex sleep_mutex_;
    std::condition_variable wake_;
    Layer_signal events_;
    std::shared_ptr<Control_pipe> control_pipe_;
    Pipe_container pipes_;
};

} // namespace keldo::lyr::msg::sys
