// The work behind the GUI's services controller: the local services that the
// GUI runs in its own process (a System V2 server and the discoverer
// service), the connection to one discovered system at a time through a
// client layer (System V1 or System V2, each made once and reused), and the
// disconnection when the user asks or the system shuts down.
#pragma once

#include "keldo/lyr/msg/sys/discovered_system.h"
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/lyr/program_option.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/run/runnable.h"
#include "keldo/run/runnable_runner.h"

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>
#include <boost/signals2/connection.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::ext::bst::asio
{
class Io_service_context;
}
namespace keldo::lyr::msg::sys
{
class Discovery_layer;
class Lifetime_gate;
} // namespace keldo::lyr::msg::sys
namespace keldo::lyr::msg::system_v1
{
class System_v1_layer;
}
namespace keldo::lyr::msg::system_v2
{
class System_v2_layer;
}
namespace keldo::lyr::prs
{
class Prs_layer;
}
namespace keldo::lyr::mgr
{
class Presentation_layer_connector;
}

namespace keldo::app::mwb::smg
{

using Discovered_system_safe = Reader_writer_safe<lyr::msg::sys::Discovered_system>;

// "v2-server" and "discoverer-service", both on by default.
lyr::Program_option<po::Enable_option> v2_server_option();
lyr::Program_option<po::Enable_option> discoverer_service_option();
// The group "Services" (line length 80, description length 40).
boost::program_options::options_description services_option_group();
// Adds "Services", "Discoverer service" and "System V1" to the process-wide
// options once; runs during static initialisation of the program.
bool register_services_options();

// The kind of a system: 1 System V1, 2 System V2, 0 other.
std::int32_t system_kind(const lyr::msg::sys::Discovered_system& system);

class Services_controller_impl
{
  public:
    using Runnable_list = std::vector<std::shared_ptr<run::Runnable>>;

    // on_reset: called at the end of every disconnection. Without the shared
    // thread pool throws keldo::Invalid_pointer.
    explicit Services_controller_impl(std::function<void()> on_reset);
    // With the options given (tests).
    Services_controller_impl(std::function<void()> on_reset,
                             const boost::program_options::variables_map& variables);
    ~Services_controller_impl();
    Services_controller_impl(const Services_controller_impl&) = delete;
    Services_controller_impl& operator=(const Services_controller_impl&) = delete;

    // Builds the requested local services (nothing runs yet): the server's
    // nodes with this GUI's system guid, and the discovery layer attached to
    // the presentation layer. A System V1 system reaches the presentation
    // layer through the connector's adapter.
    void set_up_local_services(const std::string& system_guid,
                               std::shared_ptr<lyr::mgr::Presentation_layer_connector> presentation);
    // The same with a connector made around the layer.
    void set_up_local_services(const std::string& system_guid,
                               std::shared_ptr<lyr::prs::Prs_layer> presentation);
    // Runs the local runnables in list order.
    void start_local_services();
    // Stops the connection's runnables.
    void stop_connection();
    // Stops the local runnables, the last one first.
    void stop_local_services();

    // Connects the system: its kind's client layer (made or reused) on the
    // presentation layer's pipes, with its runnables running; the discovery
    // layer is suspended.
    void connect_service(const std::shared_ptr<Discovered_system_safe>& system);
    // The same on the shared pool, after every connection and disconnection
    // asked before it, and returns: before runs first, then the connection,
    // then after.
    void connect_service_later(std::shared_ptr<Discovered_system_safe> system, std::function<void()> before,
                               std::function<void()> after);
    // Posts the disconnection to the shared pool, after every connection and
    // disconnection asked before it, and returns.
    void disconnect_service();

    // The slot on the connected layer's control pipe: a SHUTTING_DOWN event
    // of the connected kind's layer posts the disconnection.
    void watch_for_shutdown(const lyr::msg::sys::Message_handle& message, std::int32_t kind);

    bool connected() const { return connected_; }
    std::int32_t connected_kind() const { return connected_kind_; }
    const std::shared_ptr<lyr::msg::system_v2::System_v2_layer>& local_server() const
    {
        return local_server_;
    }
    const std::shared_ptr<lyr::msg::sys::Discovery_layer>& discovery_layer() const
    {
        return discovery_layer_;
    }
    const std::shared_ptr<lyr::msg::system_v2::System_v2_layer>& v2_client_layer() const
    {
        return v2_client_layer_;
    }
    const std::shared_ptr<lyr::msg::system_v1::System_v1_layer>& v1_layer() const { return v1_layer_; }
    const Runnable_list& local_runnables() const { return local_runnables_; }

  private:
    void connect(const lyr::msg::sys::Discovered_system& system);
    void connect_v1(const lyr::msg::sys::Discovered_system& system);
    void connect_v2(const lyr::msg::sys::Discovered_system& system, const std::string& remote_guid);
    void pair_gateway_with_local_server();
    void check_same_system(const std::string& remote_guid);
    void disconnect();
    // Runs the task on the shared pool after the tasks given before it, one
    // at a time.
    void run_in_order(std::function<void()> task);
    void run_queued();
    // Stops the kind's runnables; the System V1 layer also leaves the adapter,
    // so that no request reaches it while another system is connected.
    void stop_kind(std::int32_t kind);
    void start_kind(std::int32_t kind);

    std::function<void()> on_reset_;
    // A copy: the layers made here keep a reference to it.
    const boost::program_options::variables_map variables_;
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_;
    // Connection and disconnection run one at a time under it.
    std::mutex mutex_;
    Runnable_list v1_runnables_;
    run::Runnable_runner_list v1_running_;
    Runnable_list v2_runnables_;
    run::Runnable_runner_list v2_running_;
    Runnable_list local_runnables_;
    run::Runnable_runner_list local_running_;
    std::shared_ptr<lyr::msg::sys::Discovery_layer> discovery_layer_;
    std::shared_ptr<lyr::msg::system_v1::System_v1_layer> v1_layer_;
    std::shared_ptr<lyr::msg::system_v2::System_v2_layer> v2_client_layer_;
    std::shared_ptr<lyr::msg::system_v2::System_v2_layer> local_server_;
    std::shared_ptr<lyr::mgr::Presentation_layer_connector> connector_;
    std::shared_ptr<lyr::prs::Prs_layer> presentation_;
    // Read by the shutdown watch, which runs inside the layers' deliveries
    // and so never waits for the mutex.
    std::atomic<bool> connected_{false};
    std::atomic<std::int32_t> connected_kind_{0};
    std::vector<boost::signals2::scoped_connection> connections_;
    boost::signals2::scoped_connection property_changed_;
    std::shared_ptr<lyr::msg::sys::Lifetime_gate> gate_;
    // Connections and disconnections asked and not yet run, in order; one
    // thread of the pool runs them while running_queued_.
    std::mutex queue_mutex_;
    std::deque<std::function<void()>> queued_;
    bool running_queued_ = false;
};

} // namespace keldo::app::mwb::smg
