// The Network Writer: sends the BaseType messages of its input pipe to
// another system, over ZeroMQ (one frame per message), or as raw text and
// serial-command bytes over a TCP server or UDP datagrams; the slow
// behaviours send one message per "sleep" interval, the newest of each source.
#include "network_sink.h"
#include "network_source.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/network_behaviors.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/network_url.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/log/counting_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/run/blocking_runnable_wrapper.h"
#include "keldo/run/simple_blocking_runnable.h"
#include "keldo/util/uri_parser.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace keldo::cmp::plg::network::writer
{

using Behavior = Network_writer_behavior;

struct Network_writer_properties
{
    static constexpr std::uint32_t default_client_queue_limit = 16 * 1024 * 1024;
    static constexpr std::uint32_t default_pending_limit = 64 * 1024 * 1024;

    std::optional<std::string> behavior =
        network_writer_behaviors().storage_text(Behavior::Publish_subscribe_fast);
    std::uint32_t sleep = 100;
    std::uint32_t client_queue_limit = default_client_queue_limit;
    std::uint32_t pending_limit = default_pending_limit;

    void create_properties(Property_owner& owner) const
    {
        const auto behaviour = prop::network_writer_behavior_property_definition(
            static_cast<Enum_info::value_type>(Behavior::Publish_subscribe_fast));
        owner.add_property(behaviour.id(), behaviour.create_property());
        const prop::Unsigned_property_definition_record pause(
            "sleep", "Sleep",
            "The intervals between sending messages in ms.\nOnly used when a slow behavior is set.",
            std::nullopt, sleep);
        owner.add_property(pause.id(), pause.create_property());
    }

    // Beside the group: what peers can make the writer hold, in bytes.
    void create_limit_properties(Property_owner& owner) const
    {
        const prop::Unsigned_property_definition_record client(
            "client_queue_limit", "Client queue limit",
            "Server behaviors: the most bytes that may wait to be sent to one TCP client. A client that "
            "takes its data slower than it comes is disconnected beyond it.",
            std::nullopt, client_queue_limit);
        owner.add_property(client.id(), client.create_property());
        const prop::Unsigned_property_definition_record pending(
            "pending_limit", "Pending limit",
            "Slow behaviors: the most bytes that the newest messages of all sources may hold while they "
            "wait for their turn. Beyond it the oldest waiting message is dropped.",
            std::nullopt, pending_limit);
        owner.add_property(pending.id(), pending.create_property());
    }

    void read(const Property_access& properties)
    {
        try
        {
            behavior = prop::read_string(properties, prop::network_behavior_property_id());
        }
        catch (const std::out_of_range&)
        {
            behavior.reset();
        }
        sleep = prop::read_unsigned(properties, "sleep");
        client_queue_limit = prop::read_unsigned(properties, "client_queue_limit");
        pending_limit = prop::read_unsigned(properties, "pending_limit");
    }

    // No text throws std::bad_optional_access, an unknown one keldo::Bad_enum_storage_string.
    Behavior behavior_value() const
    {
        return network_writer_behaviors().enum_from_storage_string<Behavior>(behavior.value());
    }

    bool is_slow() const
    {
        const auto value = behavior_value();
        return value == Behavior::Publish_subscribe_slow || value == Behavior::Request_reply_slow ||
               value == Behavior::Server_slow || value == Behavior::Client_slow;
    }

    double period() const { return sleep / 1000.0; }

    int socket_type() const
    {
        switch (behavior_value())
        {
        case Behavior::Publish_subscribe_fast:
        case Behavior::Publish_subscribe_slow:
            return ZMQ_PUB;
        case Behavior::Request_reply_slow:
            return ZMQ_REQ;
        case Behavior::Router_dealer:
            return ZMQ_ROUTER;
        case Behavior::Push:
            return ZMQ_PUSH;
        default:
            return ZMQ_PAIR;
        }
    }
};

// udp with a client behaviour: datagrams; tcp with a server behaviour: a TCP
// server; everything else a ZeroMQ socket on the endpoint text.
std::shared_ptr<Network_source> make_network_source(const prop::Network_url& url,
                                                    const Network_writer_properties& properties)
{
    const auto behavior = properties.behavior_value();
    if (url.protocol == Network_protocol::udp &&
        (behavior == Behavior::Client_fast || behavior == Behavior::Client_slow))
    {
        const util::Uri_parser endpoint(url.url());
        return std::make_shared<Source_udp_client>(endpoint.host(), endpoint.port());
    }
    if (url.protocol == Network_protocol::tcp &&
        (behavior == Behavior::Server_fast || behavior == Behavior::Server_slow))
        return std::make_shared<Source_tcp_server>(url.host, url.port, properties.client_queue_limit);
    return std::make_shared<Source_zmq>(properties.socket_type(), url.url());
}

std::unique_ptr<Network_sink> make_network_sink(const Network_writer_properties& properties)
{
    if (properties.is_slow())
        return std::make_unique<Sink_queue>(properties.pending_limit);
    return std::make_unique<Sink_forward>();
}

class Network_writer final : public Plugin_component_implementation
{
  public:
    Network_writer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group_by<prop::Network_url>([this] { url_.create_properties(*this); });
        builtin::add_property_group_by<Network_writer_properties>([this]
                                                                  { properties_.create_properties(*this); });
        builtin::add_property_group_by<Network_writer_properties>(
            [this] { properties_.create_limit_properties(*this); });
    }

    ~Network_writer() override
    {
        sink_.reset();
        source_.reset();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::network::writer::Network_writer",
            {{"input", Component_pipe(Message_type_set({message_type::base_type_safe()}), "Input",
                                      "The messages to write to the network.")}},
            {}, message_processing_policy::Exclusive, "Network Writer",
            "The Network Writer component receives messages and sends them over a network.\nThis could be "
            "used "
            "to transmit data from the data source to other applications or machines.\nAn example of this is "
            "sending video footage from a camera over the network to another computer\nrunning the Keldo "
            "software.\n\nBy setting the Behavior you can change how the systems interacts with each other.",
            {Component_keyword::network()},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="38.8046" height="30.9941" viewBox="0 0 24 24">)"
            R"(<title>networkwriter</title>)"
            R"(<rect x="2" y="3" width="20" height="12" rx="1.5" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M12 15v4M6 21h12" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M12 12V5M9 8l3-3 3 3" fill="none" stroke="#d2691e" stroke-width="1.5"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        source_.reset();
        sink_.reset();
        const Property_access& properties = property_access();
        url_.read(properties);
        properties_.read(properties);
        instance_id_ = prop::read_string(properties, "instance_id");

        source_ = make_network_source(url_, properties_);
        if (!source_)
        {
            KELDO_LOG(Error, format("Cannot connect '%s'.", instance_id_));
            return false;
        }
        if (!source_->is_connected())
        {
            KELDO_LOG(Error, format("Cannot connect '%s' to '%s'.", instance_id_, url_.url()));
            source_.reset();
            return false;
        }
        sink_ = make_network_sink(properties_);
        sink_->send = [this](const Input_message& message, const std::string& pipe_name)
        { send(message, pipe_name); };
        KELDO_LOG(Debug, format("'%s' has been connected to '%s'.", instance_id_, url_.url()));
        return true;
    }

    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        std::vector<run::Runnable*> runnables;
        if (sink_ && properties_.is_slow())
            runnables.push_back(new run::Simple_blocking_runnable([this] { pace(); }, properties_.period(),
                                                                  run::Blocking_runnable::run_at_once, {},
                                                                  [this] { lost_.close(); }));
        if (source_ && source_->is_runnable())
            runnables.push_back(new run::Blocking_runnable_wrapper([source = source_] { source->start(); },
                                                                   [source = source_] { source->stop(); }));
        return runnables;
    }

    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record&) override
    {
        if (!sink_)
            return false;
        pushed_out_.count(sink_->push(message, input_pipe_id));
        return true;
    }

    // Under the processing lock, no delivery under way: what the peers had
    // not taken is given back.
    bool stop() override
    {
        pushed_out_.close();
        missed_.close();
        if (source_)
            source_->drop_queued();
        return true;
    }

  private:
    void send(const Input_message& message, const std::string& pipe_name)
    {
        if (source_ && !source_->send(message, pipe_name))
            missed_.count();
    }

    // One paced message under the exclusive processing lock. A failed send
    // loses that message only: the failures are counted and told at most
    // every 10 s, and their total when the runnable ends.
    void pace()
    {
        const auto lock = lock_processing_exclusive(2);
        if (!sink_)
            return;
        try
        {
            sink_->send_next();
        }
        catch (const std::exception& e)
        {
            last_error_ = e.what();
            lost_.count();
        }
    }

    prop::Network_url url_;
    Network_writer_properties properties_;
    std::shared_ptr<Network_source> source_;
    std::unique_ptr<Network_sink> sink_;
    std::string instance_id_;
    // Written and told on the pacing thread.
    std::string last_error_;
    log::Counting_throttle lost_{
        std::chrono::seconds(10), [this](const log::Counting_throttle::Report& report)
        {
            KELDO_LOG(
                Error,
                make_log_message(
                    report.closing
                        ? format("%s messages could not be sent in all.", std::to_string(report.total)).str()
                        : format("%s messages could not be sent: %s (%s so far)",
                                 std::to_string(report.count), last_error_, std::to_string(report.total))
                              .str()));
        }};
    // Messages that no peer could take at once (a slow peer's queue full,
    // or no peer), told at most every 10 s.
    log::Counting_throttle missed_{
        std::chrono::seconds(10), [this](const log::Counting_throttle::Report& report)
        {
            KELDO_LOG(
                Warning,
                make_log_message(
                    report.closing
                        ? format("%s message(s) dropped in all: the peer took them slower than they came.",
                                 std::to_string(report.total))
                              .str()
                        : format(
                              "%s message(s) dropped: the peer takes them slower than they come (%s so far).",
                              std::to_string(report.count), std::to_string(report.total))
                              .str()));
        }};
    log::Counting_throttle pushed_out_{
        std::chrono::seconds(10), [this](const log::Counting_throttle::Report& report)
        {
            if (report.closing)
                return;
            KELDO_LOG(Warning,
                      make_log_message(format("%s waiting message(s) dropped: the messages of all sources "
                                              "exceeded the pending limit of %s bytes (%s so far).",
                                              std::to_string(report.count),
                                              std::to_string(properties_.pending_limit),
                                              std::to_string(report.total))
                                           .str()));
        }};
};

} // namespace keldo::cmp::plg::network::writer

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::network::writer::Network_writer)
