// The presentation layer of the GUI: the pipes through which the GUI's
// modules and the connected system's client layer reach it, and the managers
// that exchange its internal messages through one router. The managers and
// the router are made in a fixed order at construction and made anew at
// every rebuild (a reset, command 2, a system's new pipeline); the pipes,
// the connection state given by the GUI and the GUI's listeners stay.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/lyr/msg/sys/lifetime_gate.h"
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/lyr/msg/sys/node.h"
#include "keldo/lyr/pipe_container.h"
#include "keldo/lyr/prs/gateway_node.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/lyr/prs/presentation_access.h"
#include "keldo/lyr/prs/presentation_options.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/subject.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/signals2/signal.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::ext::bst::asio
{
class Io_service_context;
}
namespace keldo::lyr
{
class Scheduler_engine_access;
}
namespace keldo::lyr::msg::sys
{
class Discovery_layer;
}
namespace keldo::lyr::msg::system_v2
{
class System_v2_layer;
}

namespace keldo::lyr::prs
{

class Catalog_manager;
class Clock;
class Control;
class Folder_scanner;
class Playback_manager;
class Document_store;
class Dynamic_linker;
class Endpoint_manager;
class Linker;
class Logging_manager;
class Message_sampler;
class Pipe_manager;
class Presentation_access_handler;
class Presentation_manager;
class Presentation_request_handler;
class Resource_store;
class Runnable_manager;
class Settings_manager;
class Transformer_manager;

// The layer's node on a local server's bus, under the gateway's name
// "keldo::prs::gateway": it stays across rebuilds, keeps the address and the
// handlers that the layer gives the gateway, and hands what reaches it to
// the layer (the gateway of the current build).
class Gateway_bus_node
{
  public:
    using Forward_to_node_bus = std::function<void(const lyr::msg::sys::Message_ptr&)>;
    using Forward_to_named_node = std::function<void(const lyr::msg::sys::Message_ptr&, const std::string&)>;
    using Handler = std::function<void(const lyr::msg::sys::Message_ptr&)>;

    static const std::string& node_name();

    // Joins the bus without message types; what is sent to it goes to the handler.
    void join(const std::shared_ptr<lyr::msg::sys::Service_bus>& bus);
    bool joined() const { return node_.attached(); }
    const lyr::msg::sys::Node& node() const { return node_; }
    void set_handler(Handler handler);

    // The address of the system to reach.
    void create_client(const std::string& address);
    std::optional<std::string> client_address() const;
    void set_forward_to_node_bus(Forward_to_node_bus forward);
    void set_forward_to_named_node(Forward_to_named_node forward);

  private:
    lyr::msg::sys::Node node_;
    mutable std::mutex mutex_;
    std::optional<std::string> client_address_;
    Forward_to_node_bus forward_to_node_bus_;
    Forward_to_named_node forward_to_named_node_;
    Handler handler_;
};

class Prs_layer
{
  public:
    using Notification_signal = Subject_signal<Prs_layer_notifications>;
    using Notifications = Subject<Notification_signal>;
    using Property_changed =
        std::shared_ptr<const pb::controlmessages::v1::events::PropertyChangedEventMessage>;
    using Property_changed_signal =
        boost::signals2::signal<void(const Property_changed&), keldo::detail::Catching_combiner<void>>;
    using Settings = Reader_writer_safe<boost::property_tree::ptree>;
    using Receiver_id = msg::Message_router::Receiver_id;

    // What a test may attach to the rebuilds.
    struct Hooks
    {
        // Connected to the notifications before the first rebuild.
        std::function<void(Prs_layer_notifications)> notifications;
        // Called with each new router as soon as it exists.
        std::function<void(const std::shared_ptr<msg::Message_router>&)> router_created;
        // Called with a manager's class name before the manager is made; what
        // it throws stands for that constructor's failure.
        std::function<void(const std::string&)> before_manager;
    };

    // The options are read from the process-wide parsed options at every rebuild.
    Prs_layer();
    // With these options at every rebuild.
    explicit Prs_layer(Presentation_options options, Hooks hooks = {});
    ~Prs_layer();
    Prs_layer(const Prs_layer&) = delete;
    Prs_layer& operator=(const Prs_layer&) = delete;

    // The layer's pipes; kept across rebuilds.
    const Pipe_container& pipe_container() const;
    // Joins the pipes of a controller's or layer's container with the pipes
    // of the same names, both ways, labelled with the other's name; gives the
    // names joined.
    Pipe_container::Names connect_controller_pipes(const Pipe_container& other);
    // The same for a module's container, and taking it off again.
    Pipe_container::Names connect_module_pipes(const Pipe_container& module);
    Pipe_container::Names disconnect_module_pipes(const Pipe_container& module);
    // The discovery layer's "control_pipe" feeds this layer's.
    void attach_discovery_layer(lyr::msg::sys::Discovery_layer& layer);

    // The address of the connected system, handed to the gateway after
    // every rebuild; an empty value clears it.
    void set_connected_endpoint(std::optional<std::string> endpoint);
    void set_remote_control_url(std::optional<std::string> url) { set_connected_endpoint(std::move(url)); }
    std::optional<std::string> connected_endpoint() const;
    std::optional<std::string> remote_control_url() const { return connected_endpoint(); }

    // The local server when it serves the connected system, else empty: its
    // pipeline's output pipes are the pipe adapters' provider.
    void set_local_system(const std::shared_ptr<lyr::msg::system_v2::System_v2_layer>& system);
    void set_local_server(const std::weak_ptr<lyr::msg::system_v2::System_v2_layer>& server)
    {
        set_local_system(server.lock());
    }
    std::shared_ptr<lyr::msg::system_v2::System_v2_layer> local_server() const;
    void set_pipe_provider(std::weak_ptr<Scheduler_engine_access> provider);

    // Sends the command (a type-1 message) on the router.
    void notify(int command);
    void post_notification(int command) { notify(command); }
    // Command 1 (stop), then a rebuild.
    void reset();
    // The connected system changed: the same as reset.
    void notify_connected() { reset(); }
    void system_changed() { reset(); }
    // Notification 0; the managers and the router made anew; notification 1.
    // A std::exception on the way is written to standard output after "Not
    // should throw! " and ends the rebuild there; notification 1 still follows.
    void rebuild();

    Notification_signal& notification_signal() { return notifications_.subject_signal(); }
    Property_changed_signal& property_changed_signal() { return property_changed_; }

    // The module's access, one per name until the next rebuild.
    std::shared_ptr<Presentation_access> presentation_access(const std::string& module_name);
    // The settings document, or an empty pointer after a rebuild that did
    // not make the settings manager.
    std::weak_ptr<Settings> settings() const;
    // The edited tree becomes the settings, is written to the settings file
    // and published (then notification 2).
    void apply_settings(const boost::property_tree::ptree& settings);

    Gateway_bus_node& gateway_node() { return gateway_; }
    // The gateway of the current build.
    std::shared_ptr<Gateway_node> gateway() const;
    // The announced hardware id of the connected system, whose key folder the
    // gateway looks for at every rebuild.
    void set_connected_machine(std::optional<std::string> hardware_id);
    // Passes the message on to the bus of the layer's node: to its receiver,
    // or, when it is a broadcast, to every node of its type. An empty message
    // or no bus does nothing.
    void forward_to_node_bus(const lyr::msg::sys::Message_ptr& message);
    // To the node of that name on the layer's node's bus; an unknown name
    // does nothing.
    void forward_to_named_node(const lyr::msg::sys::Message_ptr& message, const std::string& name);

    // The current build; empty what a failed rebuild did not make.
    std::shared_ptr<msg::Message_router> router() const;
    Receiver_id router_id() const;
    std::shared_ptr<Document_store> document_store() const;
    std::shared_ptr<Settings_manager> settings_manager() const;
    std::shared_ptr<Resource_store> resource_store() const;
    std::shared_ptr<Transformer_manager> transformer_manager() const;
    std::shared_ptr<Presentation_manager> presentation_manager() const;
    std::shared_ptr<Clock> clock() const;
    std::shared_ptr<Endpoint_manager> endpoint_manager() const;
    std::shared_ptr<Runnable_manager> runnable_manager() const;
    std::shared_ptr<Folder_scanner> folder_scanner() const;
    std::shared_ptr<Playback_manager> playback_manager() const;
    std::shared_ptr<Control> control() const;
    std::shared_ptr<Catalog_manager> catalog_manager() const;
    std::shared_ptr<Message_sampler> message_sampler() const;
    const std::shared_ptr<Pipe_manager>& pipe_manager() const { return pipe_manager_; }
    // Whether the options asked for the system heartbeat at the last rebuild.
    bool heartbeat() const;

  private:
    // Without options: the process-wide ones at every rebuild.
    Prs_layer(std::optional<Presentation_options> options, Hooks hooks);

    void on_message(const msg::Message_ptr& message);
    void notify_listeners(Prs_layer_notifications notification);
    void build(const Presentation_options& options);
    // From the last manager back to the first, then the router.
    void release_managers();
    template <typename Manager, typename... Args>
    std::shared_ptr<Manager> make_manager(const char* name, Args&&... args);

    // The presented pipeline as far as the layer holds it (the local
    // server's, or the pipe provider given): the gateway's traffic tracing
    // asks it whether a property of a component is secret. Shared with the
    // check so that a gateway kept past the layer asks nothing freed.
    struct Presented_pipeline
    {
        mutable std::mutex mutex;
        std::weak_ptr<Scheduler_engine_access> provider;
        // Whether the definition of the component's property says secret;
        // none when the pipeline holds no such component or property.
        std::optional<bool> is_secret(const std::string& recipient, const std::string& key) const;
    };

    // The shared pool, held so that its end never falls to one of its own
    // workers (see the destructor), and its owners when the layer was made.
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_;
    long pool_users_ = 0;
    Notifications notifications_;
    mutable std::mutex pipe_mutex_;
    std::shared_ptr<Pipe_manager> pipe_manager_;
    std::weak_ptr<lyr::msg::system_v2::System_v2_layer> local_system_;
    const std::shared_ptr<Presented_pipeline> presented_ = std::make_shared<Presented_pipeline>();
    mutable std::mutex configuration_mutex_;
    std::optional<std::string> gateway_endpoint_;
    bool heartbeat_ = false;
    std::optional<std::string> connected_machine_;
    Gateway_bus_node gateway_;
    std::mutex gateway_mutex_;
    // The current build, from the router to the last manager.
    std::shared_ptr<msg::Message_router> router_;
    std::shared_ptr<Gateway_node> gateway_node_;
    std::shared_ptr<Document_store> documents_;
    std::shared_ptr<Resource_store> resources_;
    std::shared_ptr<Logging_manager> logging_;
    std::shared_ptr<Catalog_manager> catalogs_;
    std::shared_ptr<Settings_manager> settings_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<Endpoint_manager> endpoints_;
    std::shared_ptr<Transformer_manager> transformers_;
    std::shared_ptr<Presentation_manager> presentations_;
    std::shared_ptr<Runnable_manager> runnables_;
    std::shared_ptr<Message_sampler> sampler_;
    std::shared_ptr<Linker> linker_;
    std::shared_ptr<Dynamic_linker> dynamic_linker_;
    std::shared_ptr<Presentation_request_handler> request_handler_;
    std::shared_ptr<Folder_scanner> scanner_;
    std::shared_ptr<Playback_manager> playback_;
    std::shared_ptr<Control> control_;
    // The control node's property changes reach the layer's listeners.
    boost::signals2::scoped_connection control_changes_;
    msg::Message_router::Connection router_connection_;
    mutable std::mutex managers_mutex_;
    std::map<std::string, std::shared_ptr<Presentation_access_handler>> access_handlers_;
    Property_changed_signal property_changed_;
    const std::optional<Presentation_options> options_;
    const Hooks hooks_;
    // Deliveries to the layer pass it; closed first when the layer goes.
    const std::shared_ptr<lyr::msg::sys::Lifetime_gate> gate_ =
        std::make_shared<lyr::msg::sys::Lifetime_gate>();
};

} // namespace keldo::lyr::prs
