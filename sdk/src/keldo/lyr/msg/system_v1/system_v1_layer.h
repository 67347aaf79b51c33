// The GUI's connection layer for a System V1 system: the node "System_V1" on
// a bus of its own with the four client nodes that carry requests to the
// system and bring back answers and events, the record of the system it
// serves, and the pipes "control_request_v1_pipe" (requests in) and
// "control_pipe_v1" (answers and events out).
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/contracts/shared_pipe.h"
#include "keldo/lyr/msg/sys/discovered_system.h"
#include "keldo/lyr/msg/sys/layer_event.h"
#include "keldo/lyr/msg/sys/node.h"
#include "keldo/lyr/pipe_container.h"
#include "keldo/lyr/program_option.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/run/runnable.h"

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace keldo::util
{
class Period_timer;
}

namespace keldo::lyr::msg::sys
{
struct Client_nodes;
}

namespace keldo::lyr::msg::system_v1
{

// "v1-show-upstream", a switch: print every answer that the layer emits.
Program_option<bool> show_upstream_option();
// The group "System V1" (line length 80, description length 40).
boost::program_options::options_description system_v1_option_group();

class System_v1_layer
{
  public:
    using Runnable_list = std::vector<std::shared_ptr<run::Runnable>>;
    using Layer_signal = boost::signals2::signal<void(const System_v1_layer&, sys::Layer_event),
                                                 keldo::detail::Catching_combiner<void>>;
    using Control_pipe = contracts::Pipe_implementation<sys::Message_handle>;
    using System_record = Reader_writer_safe<sys::Discovered_system>;

    // Reads "v1-show-upstream" from the process-wide parsed options.
    System_v1_layer();
    explicit System_v1_layer(const boost::program_options::variables_map& variables);
    ~System_v1_layer();
    System_v1_layer(const System_v1_layer&) = delete;
    System_v1_layer& operator=(const System_v1_layer&) = delete;

    // Makes the four client nodes (at most three passes) and gives their runnables.
    Runnable_list assemble_nodes();

    // Replaces the record of the served system and emits System_changed.
    void set_discovered_system(const sys::Discovered_system& system);
    // Emits Reset.
    void reset();

    // Prints every answer on "control_pipe_v1"; connected once.
    void attach_upstream_printer();

    // The layer as a non-blocking runnable: Started and Stopped.
    void start();
    void stop();

    bool running() const { return running_; }
    Layer_signal& layer_signal() { return events_; }
    const std::shared_ptr<Control_pipe>& control_pipe() const { return control_pipe_v1_; }
    const std::shared_ptr<Control_pipe>& control_request_pipe() const { return control_request_v1_pipe_; }
    const Pipe_container& pipe_container() const { return pipes_; }
    const std::shared_ptr<sys::Service_bus>& node_bus() const { return node_bus_; }
    const std::shared_ptr<System_record>& system_record() const { return system_; }
    const sys::Client_nodes* client_nodes() const { return nodes_.get(); }

  private:
    void on_bus_message(const sys::Message_ptr& message);
    void on_control_request(const sys::Message_handle& message);
    void emit(sys::Layer_event event);

    sys::Node node_;
    std::shared_ptr<sys::Service_bus> node_bus_;
    std::shared_ptr<util::Period_timer> period_timer_;
    std::string address_;
    std::shared_ptr<System_record> system_;
    boost::signals2::scoped_connection upstream_printer_;
    std::atomic<bool> running_{false};
    Layer_signal events_;
    std::shared_ptr<Control_pipe> control_pipe_v1_;
    std::shared_ptr<Control_pipe> control_request_v1_pipe_;
    Pipe_container pipes_;
    std::unique_ptr<sys::Client_nodes> nodes_;
};

} // namespace keldo::lyr::msg::system_v1
