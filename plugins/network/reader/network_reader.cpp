// The Network Reader: emits what another system sends over the network, as
// BaseType messages: the containers that a Network Writer sends over ZeroMQ
// (behaviours publish, subscribe, pull), or each text that a TCP client or a
// UDP sender delivers (behaviour Read).
#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/held_delivery.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/network_behaviors.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/network_url.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/zmq/base_type_transcoder.h"
#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/ext/zmq/zmq_server.h"
#include "keldo/log/counting_throttle.h"
#include "keldo/net/services/generic_tcp_server.h"
#include "keldo/net/services/generic_udp_server.h"
#include "keldo/run/blocking_runnable_wrapper.h"

#include <boost/asio/post.hpp>
#include <boost/signals2/connection.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace keldo::cmp::plg::network::reader
{

// Among the receivers this decides only the socket type under the Publish behaviour. ZeroMQ input
// goes through the same transcoder for both values, and the Read behaviour emits ASCII text
// whatever is set here.
enum class Incoming_format : std::int32_t
{
    Keldo = 0,
    ASCII = 1,
};

// Turned into a number of empty polls by idle_limit. The ZeroMQ receivers use it, the TCP and UDP
// servers do not.
enum class Timeout_strategy : std::int32_t
{
    none = 0,
    fast = 1,
    slow = 2,
};

namespace
{

const Enum_info& incoming_formats()
{
    // The lambda fills the table while the static is initialised, so it is complete before a
    // second thread can see it, and callers may keep the reference.
    static const Enum_info table = []
    {
        Enum_info made;
        made.add(Incoming_format::Keldo, "Keldo", "Keldo", "Keldo data format");
        made.add(Incoming_format::ASCII, "ASCII", "ASCII", "Raw data");
        return made;
    }();
    return table;
}

const Enum_info& timeout_strategies()
{
    static const Enum_info table = []
    {
        Enum_info made;
        made.add(Timeout_strategy::none, "none", "None", "No timeout strategy");
        made.add(Timeout_strategy::fast, "fast", "Fast", "Short timeout interval");
        made.add(Timeout_strategy::slow, "slow", "Slow", "Long timeout interval");
        return made;
    }();
    return table;
}

using Base_type_handle = keldo::msg::zmq::Base_type_handle;
using Receiver = ext::zmq::Function_message_receiver<Base_type_handle>;
using Receiving_server = ext::zmq::Zmq_server<Base_type_handle, Receiver,
                                              keldo::msg::zmq::Base_type_transcoder, ext::zmq::Zmq_composer>;

// A text server with the I/O service its sockets belong to: the server goes
// first, the service (whose threads its owner has stopped by then) after it.
template <typename Server> struct Text_server
{
    std::shared_ptr<boost::asio::io_service> service;
    std::shared_ptr<Server> server;
    ~Text_server() { server.reset(); }
};

} // namespace

struct Network_reader_properties
{
    Incoming_format incoming_format = Incoming_format::Keldo;
    // Kept as the storage text and not as an enumerator, so that read can leave it empty when the
    // property is missing. The text is looked up only when the runnables are made.
    std::optional<std::string> behavior =
        network_reader_behaviors().storage_text(Network_reader_behavior::Subscribe);
    Timeout_strategy timeout_strategy = Timeout_strategy::none;

    void create_properties(Property_owner& owner) const
    {
        const auto format = prop::enum_text_property_definition(
            incoming_formats(), "incoming_format", "Incoming Format",
            "The incoming data format. Non-Keldo file formats will be converted to Keldo types for use with "
            "Meshwright",
            static_cast<Enum_info::value_type>(incoming_format));
        owner.add_property(format.id(), format.create_property());
        // The default is named again as an enumerator, because behavior holds a text. It has to
        // match the member's initialiser.
        const auto behaviour = prop::network_reader_behavior_property_definition(
            static_cast<Enum_info::value_type>(Network_reader_behavior::Subscribe));
        owner.add_property(behaviour.id(), behaviour.create_property());
        const auto timeout = prop::enum_text_property_definition(
            timeout_strategies(), "timeout_strategy", "Timeout strategy",
            "In case of server shutdown, should there be a timeout interval",
            static_cast<Enum_info::value_type>(timeout_strategy));
        owner.add_property(timeout.id(), timeout.create_property());
    }

    // Unknown storage texts throw keldo::Bad_enum_storage_string.
    void read(const Property_access& properties)
    {
        incoming_format = incoming_formats().enum_from_storage_string<Incoming_format>(
            prop::read_string(properties, "incoming_format"));
        // A missing property is no error yet: behavior becomes empty, initialize goes on, and
        // behavior_value throws when create_blocking_runnables asks for it. Only std::out_of_range
        // is taken to mean missing, other exceptions pass through.
        try
        {
            behavior = prop::read_string(properties, prop::network_behavior_property_id());
        }
        catch (const std::out_of_range&)
        {
            behavior.reset();
        }
        timeout_strategy = timeout_strategies().enum_from_storage_string<Timeout_strategy>(
            prop::read_string(properties, "timeout_strategy"));
    }

    // Without a behaviour text throws std::bad_optional_access.
    Network_reader_behavior behavior_value() const
    {
        return network_reader_behaviors().enum_from_storage_string<Network_reader_behavior>(behavior.value());
    }

    // Consecutive empty polls of 500 ms after which the socket is made anew.
    int idle_limit() const
    {
        // With polls of 500 ms, fast waits 10 x 500 ms = 5 seconds and slow 120 x 500 ms = 60
        // seconds. The -1 stands for no limit. The 500 is set in make_receiver, so a change there
        // changes these times too.
        switch (timeout_strategy)
        {
        case Timeout_strategy::fast:
            return 10;
        case Timeout_strategy::slow:
            return 120;
        default:
            return -1;
        }
    }
};

// Turns network input into output messages. The behaviour picks one receiver, which calls emit,
// directly for ZeroMQ containers or through emit_text for TCP lines and UDP datagrams, and emit is
// the one place that sends to the output. The ZeroMQ server works on the thread that runs its
// runnable, the text servers on the single thread of io_context_.
class Network_reader final : public Plugin_component_implementation
{
  public:
    // Frames of the ZeroMQ behaviours beyond this size are refused.
    static constexpr std::uint32_t default_max_message_size = 64 * 1024 * 1024;

    Network_reader(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0)),
          max_message_size_(
              "max_message_size", "Maximum message size",
              "The largest message in bytes that the ZeroMQ behaviors take. A larger message is "
              "dropped with the connection it came on, so that a peer cannot fill the memory.",
              std::nullopt, default_max_message_size)
    {
        refuse_stored_values(values, static_component_info());
        // Host and allowed protocols are set before the URL group is added, so that
        // create_properties already finds them in url_.
        url_.host = "127.0.0.1";
        url_.set_allowed_protocols({Network_protocol::tcp, Network_protocol::udp});
        builtin::add_property_group_by<prop::Network_url>([this] { url_.create_properties(*this); });
        builtin::add_property_group_by<Network_reader_properties>([this]
                                                                  { properties_.create_properties(*this); });
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group_by<prop::Unsigned_property_definition_record>(
            [this] { add_property(max_message_size_.id(), max_message_size_.create_property()); });
    }

    ~Network_reader() override
    {
        // Stops the text server's thread before its slot goes.
        io_context_.reset();
        text_connection_.disconnect();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::network::reader::Network_reader", {},
            {{"output", Component_pipe(Message_type_set({message_type::base_type_safe()}), "Output",
                                       "The messages received from the network.")}},
            2, "Network Reader",
            "The Network Reader reads messages from the network.\n\nWhen a Network Writer from another "
            "instance "
            "or system is sending data over a network, the Network Reader can be used to receive this "
            "data.\n\nBy setting the Behavior you can change how the systems interact with each other.",
            {Component_keyword::network()},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<rect x="2" y="3" width="20" height="12" rx="1.5" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M12 15v4M6 21h12" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M12 5v7M9 9l3 3 3-3" fill="none" stroke="#2e8b57" stroke-width="1.5"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Only reads settings; the servers are made in create_blocking_runnables. An unknown format or
    // timeout text throws from properties_.read instead of giving false.
    bool initialize(const Component_context&) override
    {
        const Property_access& properties = property_access();
        url_.read(properties);
        properties_.read(properties);
        branch_.read_value(properties);
        max_message_size_.read_value(properties);
        instance_id_ = prop::read_string(properties, "instance_id");
        return true;
    }

    // Returns exactly one runnable, chosen by the behaviour that initialize read. It is allocated
    // with new and no pointer to it is kept here, so its release is up to the caller.
    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        switch (properties_.behavior_value())
        {
        case Network_reader_behavior::Read:
            // This is the only branch that looks at the URL's protocol itself: udp gets the UDP
            // server, anything else the TCP server.
            return {url_.protocol == Network_protocol::udp ? make_udp_server() : make_tcp_server()};
        case Network_reader_behavior::Subscribe:
            return {make_receiver(ZMQ_SUB)};
        case Network_reader_behavior::Pull:
            return {make_receiver(ZMQ_PULL)};
        case Network_reader_behavior::Publish:
        default:
            return {make_receiver(properties_.incoming_format == Incoming_format::ASCII ? ZMQ_PUB : ZMQ_SUB)};
        }
    }

  private:
    // Pull and subscribe sockets have a high-water mark: a container that the
    // engine cannot take yet is held, and the peer waits meanwhile.
    run::Blocking_runnable* make_receiver(int socket_type)
    {
        // The callback hands each decoded container to emit with held delivery. The 500 is the
        // poll time in milliseconds, the unit in which idle_limit counts.
        auto server = std::make_shared<Receiving_server>(
            socket_type, url_.url(),
            std::make_shared<Receiver>([this](Base_type_handle container)
                                       { emit(std::move(container), Delivery::held); }),
            500, Receiving_server::Settings{}, properties_.idle_limit(),
            std::make_shared<ext::zmq::Zmq_composer>());
        // The limit and the handler are set before the runnable exists, so the first frame already
        // meets them. A property without a value means the default, 64 x 1024 x 1024 = 67108864
        // bytes.
        server->set_max_message_size(max_message_size_.value().value_or(default_max_message_size));
        server->set_refused_frame_handler([this] { refused_frames_.count(); });
        // Each callable holds a share of the server, which therefore lives as long as the wrapper
        // keeps them.
        return new run::Blocking_runnable_wrapper([server] { server->run(); }, [server] { server->stop(); },
                                                  [server] { server->rearm(); });
    }

    // A new one-thread context for the next text server; the previous one
    // stops its thread.
    std::shared_ptr<boost::asio::io_service> renew_io_context()
    {
        // Reset first, so that the old thread has ended before the new context starts its own. A
        // plain assignment would have both alive for a moment.
        io_context_.reset();
        io_context_ = ext::bst::asio::Io_service_context::make_fixed(1);
        return io_context_->io_service();
    }

    run::Blocking_runnable* make_tcp_server()
    {
        auto holder = std::make_shared<Text_server<net::services::Generic_tcp_server>>();
        // The service has to exist before the server, which is built on a reference to it.
        holder->service = renew_io_context();
        holder->server =
            std::make_shared<net::services::Generic_tcp_server>(*holder->service, url_.host, url_.port);
        // A TCP client that sends faster than the pipeline takes is held up
        // by its stream: the lines wait in its socket.
        text_connection_ = holder->server->line_received.connect(
            [this](const std::string& text, const std::shared_ptr<net::services::Generic_tcp_connection>&)
            { emit_text(text, Delivery::held); });
        // The run callable only posts the start to the context's thread and does no network work
        // itself. The posted task holds its own pointer to the server, in case the holder goes
        // before the task has run. The stop is called directly on the thread that stops the
        // runnable.
        return new run::Blocking_runnable_wrapper(
            [holder]
            { boost::asio::post(*holder->service, [server = holder->server] { server->start_accept(); }); },
            [holder] { holder->server->stop(); });
    }

    run::Blocking_runnable* make_udp_server()
    {
        auto holder = std::make_shared<Text_server<net::services::Generic_udp_server>>();
        holder->service = renew_io_context();
        holder->server =
            std::make_shared<net::services::Generic_udp_server>(*holder->service, url_.host, url_.port);
        // Datagrams cannot be held back: what the pipeline cannot take is
        // dropped and counted by the engine, and what the kernel drops when
        // the socket's receive buffer is full is counted here.
        text_connection_ = holder->server->datagram_signal().connect(
            [this](const std::string& text, const boost::asio::ip::udp::endpoint&)
            { emit_text(text, Delivery::dropped_when_full); });
        // The signal carries a number of lost datagrams, and that number goes into the count, not
        // one for each signal.
        kernel_drop_connection_ = holder->server->kernel_drop_signal().connect(
            [this](std::uint64_t dropped) { kernel_drops_.count(dropped); });
        return new run::Blocking_runnable_wrapper(
            [this, holder]
            {
                KELDO_LOG(Info, make_log_message(
                                    format("Receiving datagrams on %s with a receive buffer of %s "
                                           "bytes.",
                                           url_.url(), std::to_string(holder->server->receive_buffer_bytes()))
                                        .str()));
                boost::asio::post(*holder->service, [server = holder->server] { server->start_receiving(); });
            },
            [this, holder]
            {
                // Closes the server before the counter, so that the closing report covers the
                // drops counted up to then. The callables use this object, so the reader has to
                // outlive their calls.
                holder->server->close();
                kernel_drops_.close();
            });
    }

    enum class Delivery
    {
        // The calling thread waits in emit, which in turn holds up the peer. Used for ZeroMQ and
        // TCP.
        held,
        // The calling thread goes on at once. Used for UDP, whose sender cannot be slowed down.
        dropped_when_full,
    };

    // Each text becomes a new container: one ASCII text entry of stream "0".
    void emit_text(const std::string& text, Delivery delivery)
    {
        builtin::Base_type_builder builder("0");
        builder.set_source_id(instance_id_);
        // The text's bytes go in as they are. The codec is a label that tells readers of the entry
        // how to take them.
        builder.add_data_bytes(text).mutable_metadata().set_text_codec(
            keldo::pb::container::v1::data::Codec::ASCII);
        emit(std::make_shared<msg::Base_type_safe>(builder.take_container()), delivery);
    }

    // The common end of all receivers, called on the ZeroMQ server's thread or the text server's.
    // A container that arrives while the reader is not Running is discarded without a log line.
    void emit(Base_type_handle container, Delivery delivery)
    {
        const auto lock = lock_processing_shared();
        if (get_state() != component_state::Running)
            return;
        auto message = std::make_unique<msg::Base_type_safe_message>(std::move(container));
        // Returns before the hold below comes to exist, so this send does not wait for room.
        if (delivery == Delivery::dropped_when_full)
        {
            send_output_message(std::move(message), "output");
            return;
        }
        // The stop sets Stopping before it stops the runnables, so a held
        // delivery ends with it.
        const Held_delivery hold([this] { return get_state() == component_state::Running; });
        // The same call as in the branch above. The difference is hold, which lives until the
        // function returns and whose predicate ends the waiting once the reader is no longer
        // Running.
        send_output_message(std::move(message), "output");
    }

    // Declared, like max_message_size_, before the throttles whose callbacks read it, and so
    // destroyed after them.
    prop::Network_url url_;
    Network_reader_properties properties_;
    prop::Unsigned_property_definition_record branch_;
    prop::Unsigned_property_definition_record max_message_size_;
    std::string instance_id_;
    // Before the connections and the context, which end its use.
    log::Counting_throttle kernel_drops_{
        std::chrono::seconds(10), [this](const log::Counting_throttle::Report& report)
        {
            // A closing report gives only the sum, a running one the drops since the last report
            // and the sum. After 5 drops and then 3 more, the second line names 3 datagrams and 8
            // so far.
            if (report.closing)
                KELDO_LOG(Warning,
                          make_log_message(format("%s datagram(s) to '%s' were dropped in all by the "
                                                  "kernel, whose receive buffer was full.",
                                                  std::to_string(report.total), url_.url())
                                               .str()));
            else
                KELDO_LOG(Warning,
                          make_log_message(format("%s datagram(s) to '%s' were dropped by the kernel, whose "
                                                  "receive buffer was full (%s so far).",
                                                  std::to_string(report.count), url_.url(),
                                                  std::to_string(report.total))
                                               .str()));
        }};
    boost::signals2::scoped_connection text_connection_;
    boost::signals2::scoped_connection kernel_drop_connection_;
    // Used by the text servers only. renew_io_context replaces it for each new server, and the
    // destructor ends it ahead of the other members because its thread calls into them.
    std::shared_ptr<ext::bst::asio::Io_service_context> io_context_;
    log::Counting_throttle refused_frames_{
        std::chrono::seconds(10), [this](const log::Counting_throttle::Report& report)
        {
            // Running reports alone are logged here. Unlike the kernel drops, refused messages get
            // no total at the end.
            if (report.closing)
                return;
            KELDO_LOG(
                Warning,
                make_log_message(format("%s message(s) larger than %s bytes (max_message_size) were dropped "
                                        "with the connection to '%s' they came on (%s so far).",
                                        std::to_string(report.count),
                                        std::to_string(max_message_size_.value().value_or(0)), url_.url(),
                                        std::to_string(report.total))
                                     .str()));
        }};
};

} // namespace keldo::cmp::plg::network::reader

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::network::reader::Network_reader)
