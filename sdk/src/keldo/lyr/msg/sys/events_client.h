// The events client of a client layer: a subscriber to the connected
// system's event publisher. While active, each message it receives goes out
// on the layer's control pipe and, as a bus message, to every listening node.
#pragma once

#include "keldo/lyr/msg/sys/client_node_base.h"
#include "keldo/lyr/msg/sys/discovered_system.h"
#include "keldo/lyr/msg/sys/layer_event.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/run/runnable.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::lyr::msg::sys::pimpl
{

class Events_client : public Client_node_base
{
  public:
    using Output = std::function<void(const Message_handle&)>;
    using System_record = Reader_writer_safe<Discovered_system>;
    using Settings = std::map<std::string, std::string>;

    // events_endpoint: where the subscriber connects until a system names
    // its events service; output: the layer's control pipe.
    Events_client(std::string events_endpoint, Output output);
    ~Events_client() override;

    // Joins the bus without message types.
    void attach(std::shared_ptr<Service_bus> bus);

    void on_layer_event(Layer_event event, const System_record& system);
    // Points the subscriber at the system's events service (P_ZMQ_PUB, its
    // first "*" replaced by the system's host name) with the CURVE client
    // settings of the system's control link.
    void take_system(const Discovered_system& system);

    void add_listener(Node_id id);
    void on_timer(const boost::posix_time::ptime&) override {}

    // The subscriber socket as a blocking runnable: each start subscribes
    // anew at the endpoint of that moment.
    const std::shared_ptr<run::Runnable>& runnable() const { return runnable_; }
    std::string endpoint() const;
    bool active() const;

    // What the subscriber hands over (also for tests).
    void receive(const Message_handle& message);

  private:
    class Subscriber;

    mutable std::mutex mutex_;
    bool active_ = false;
    Output output_;
    std::shared_ptr<Subscriber> subscriber_;
    std::shared_ptr<run::Runnable> runnable_;
    std::vector<Node_id> listeners_;
    std::mutex listeners_mutex_;
};

} // namespace keldo::lyr::msg::sys::pimpl
