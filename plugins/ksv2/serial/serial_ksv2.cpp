// The serial Keldo System V2 link: carries container messages over a serial
// line in HDLC frames (115200 baud, 8N1) to a remote system seen as
// components 2 to 6. A message into "I-n" goes to remote component n (the
// frame's address); what remote component n sends comes out of "O-n" and
// "ALL". "SYNC" sends to address 0. Two of these on the ends of a null-modem
// line pass messages between two pipelines.
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/exception.h"
#include "keldo/ext/bst/asio/serial_port.h"
#include "keldo/log/counting_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/ptc/kld/hdlc_transcoder.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <chrono>
#include <climits>
#include <map>
#include <mutex>

namespace keldo::cmp::plg::ksv2::serial
{

using Base_type = keldo::pb::container::v1::BaseType;
using ext::bst::asio::Async_serial_port;
using ptc::kld::Hdlc_transcoder;

// Joins a pipeline to a serial line through three layers: the component maps pipes to addresses, a
// handler holds one signal per direction, and the client owns the port and the HDLC transcoder.
// Outgoing messages pass from the component through the handler to the client, are serialized and
// framed, and reach the port as encoded frames. Received bytes take the opposite way and are
// parsed and filtered by address before the component sees them. initialize builds handler and
// client and opens the port, start and stop run it, and teardown begins with the client.
struct Serial_ksv2_properties
{
    Serial_ksv2_properties()
        : serial_url("serial-url", "Serial-url",
                     "The Serial-url.\nSpecifies the serial (SPI/UART/I2C)hardware device.", std::nullopt,
                     std::string("/dev/ttyACM0"))
    {
    }

    prop::Text_property_definition_record serial_url;
};

// Between the component and its client: outgoing messages by address, and
// the accepted received ones.
struct Serial_ksv2_handler
{
    using Signal =
        boost::signals2::signal<void(std::uint64_t address, std::shared_ptr<msg::Base_type_safe>& message),
                                keldo::detail::Catching_combiner<void>>;
    // Emitted by the component's message processing; the client's on_outgoing listens. Without a
    // connected client the signal has no listener and the message goes nowhere.
    Signal outgoing;
    // Emitted by the client for accepted frames; the component's on_incoming listens.
    Signal incoming;
};

// The open line: the port on an I/O thread of its own, the framing, and the
// wiring between them and the handler.
class Serial_ksv2_client
{
  public:
    static constexpr unsigned baud_rate = 115200;

    // Never throws for a port that cannot be opened: that is logged and the
    // client stays unconnected.
    Serial_ksv2_client(const std::string& device_name, std::shared_ptr<Serial_ksv2_handler> handler,
                       std::string log_name)
        : handler_(std::move(handler)), context_(ext::bst::asio::Io_service_context::make_fixed(1)),
          log_name_(std::move(log_name))
    {
        // The constructor catches the failure itself, so the object exists either way and the
        // owner learns the outcome from is_connected.
        try
        {
            // Opened before anything is connected: if this throws, port_ stays null and no slot is
            // attached, which start and stop allow for.
            port_ = std::make_shared<Async_serial_port>(context_, device_name, baud_rate);
            outgoing_ = handler_->outgoing.connect(
                [this](std::uint64_t address, std::shared_ptr<msg::Base_type_safe>& message)
                { on_outgoing(address, message); });
            error_ = transcoder_.error().connect([this](Hdlc_transcoder::Error error)
                                                 { on_transcoder_error(error); });
            decoded_ = transcoder_.decoded().connect(
                [this](std::uint8_t address, const char* payload, std::uint64_t n)
                { on_frame_decoded(address, payload, n); });
            encoded_ = transcoder_.encoded().connect([this](const char* frame, std::uint64_t n)
                                                     { on_frame_encoded(frame, n); });
            // Connected after the transcoder's own signals, so the first bytes fed into it already
            // find their listeners.
            received_ =
                port_->data_received().connect([this](const char* data, std::uint64_t n)
                                               { transcoder_.receive(data, static_cast<std::size_t>(n)); });
            // Reached when the port is open and all the wiring is in place; a throw above leaves
            // it false.
            connected_ = true;
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, std::string("Serial-client failed: ") + e.what());
        }
    }

    // The port goes first: it waits for a delivery under way, which uses
    // everything else.
    ~Serial_ksv2_client()
    {
        // Both directions are cut before the port goes, so on_outgoing can no longer lead to a
        // write through a null port_.
        received_.disconnect();
        outgoing_.disconnect();
        port_.reset();
    }

    bool is_connected() const { return connected_; }

    void start()
    {
        if (port_)
            port_->start();
    }
    void stop()
    {
        // The port is null if it could not be opened; the throttles below are closed in either
        // case.
        if (port_)
            port_->stop();
        // Closed after the port has been told to stop. Closing brings the final report, marked
        // "closing", in which the total of lost messages is logged.
        lost_.close();
        undecodable_.close();
    }

  private:
    void on_outgoing(std::uint64_t address, const std::shared_ptr<msg::Base_type_safe>& message)
    {
        std::string bytes;
        // The partial form leaves out the check for required fields. The receiving side makes that
        // check with IsInitialized and drops what fails it.
        message->read()->SerializePartialToString(&bytes);
        // An HDLC address is one byte here: 255 passes, while 256 would turn into 0 in the cast
        // below and reach the wrong component.
        if (address > 255)
            throw Bad_cast_to();
        // The finished frame comes back through the encoded signal and is written in
        // on_frame_encoded.
        transcoder_.send(static_cast<std::uint8_t>(address), bytes.data(), bytes.size());
    }

    // A failed write loses its message: the first loss is logged at once,
    // later ones at most once a second with their number, and their total
    // when the link stops.
    void on_frame_encoded(const char* frame, std::uint64_t length)
    {
        try
        {
            // A failure is caught here and counted, so it does not travel back through the signals
            // to the sender of the message.
            port_->write(frame, static_cast<std::size_t>(length));
        }
        catch (const std::exception& e)
        {
            {
                // The inner block ends the lock before count() is called. The report takes the
                // same mutex, which is not recursive, so a report made from within count() would
                // deadlock if the lock were still held.
                const std::lock_guard<std::mutex> lock(last_write_error_mutex_);
                last_write_error_ = e.what();
            }
            lost_.count();
        }
    }

    void on_frame_decoded(std::uint8_t address, const char* payload, std::uint64_t length)
    {
        // Accepts data frames from addresses 2 to 6 and drops the rest without a log entry:
        // address 0 or 7 ends here. The range has to agree with the pipes and maps of the
        // component.
        if (address < 2 || address > 6 || transcoder_.received_control().kind != ptc::kld::Hdlc_kind::Data)
            return;
        // Protobuf takes the size as an int, so a larger length has to be refused before the cast.
        if (length > static_cast<std::uint64_t>(INT_MAX))
            throw Bad_cast_to();
        auto parsed = std::make_shared<Base_type>();
        // Parsing and the check for required fields are separate steps; a payload that fails
        // either is dropped silently.
        if (!parsed->ParsePartialFromArray(payload, static_cast<int>(length)) || !parsed->IsInitialized())
            return;
        auto message = std::make_shared<msg::Base_type_safe>(std::move(parsed));
        handler_->incoming(address, message);
    }

    // Line noise gives one decode error per burst, as often as it comes.
    void on_transcoder_error(Hdlc_transcoder::Error error)
    {
        // Decoding errors are counted and reported in groups, since the line can produce them at
        // any rate, while encoding errors concern a message of our own and are logged one by one.
        if (error == Hdlc_transcoder::Decode_error)
            undecodable_.count();
        else if (error == Hdlc_transcoder::Encode_error)
            KELDO_LOG(Error, "HDLC could not encode message");
    }

    std::shared_ptr<Serial_ksv2_handler> handler_;
    std::shared_ptr<ext::bst::asio::Io_service_context> context_;
    std::string log_name_;
    Hdlc_transcoder transcoder_;
    std::shared_ptr<Async_serial_port> port_;
    // Declared after the handler and the transcoder, so these connections are destroyed, and
    // thereby cut, before the signals' owners.
    boost::signals2::scoped_connection outgoing_, error_, decoded_, encoded_, received_;
    bool connected_ = false;
    std::mutex last_write_error_mutex_;
    std::string last_write_error_;
    // Declared after the members its report uses (log_name_, port_, the mutex and the error text),
    // so it is destroyed before them.
    log::Counting_throttle lost_{
        std::chrono::seconds(1), [this](const log::Counting_throttle::Report& report)
        {
            // The port may be null here, when it was never opened or has already been released;
            // the name is then empty.
            const std::string device = port_ ? port_->device_name() : std::string();
            // The closing report gives the total without a reason, because the stored text
            // describes just the last failure.
            if (report.closing)
            {
                KELDO_LOG(Error, format("%s: %s message(s) lost in all: writing to '%s' failed.", log_name_,
                                        std::to_string(report.total), device));
                return;
            }
            // Copied under the lock so that the logging itself runs without it. A report with
            // count 40 and total 41 reads "40 message(s) lost" and ends in "(41 so far)".
            std::string reason;
            {
                const std::lock_guard<std::mutex> lock(last_write_error_mutex_);
                reason = last_write_error_;
            }
            KELDO_LOG(Error,
                      format("%s: %s message(s) lost: writing to '%s' failed: %s (%s so far)", log_name_,
                             std::to_string(report.count), device, reason, std::to_string(report.total)));
        }};
    // Given ten seconds against one for lost messages. The closing report is ignored, so no total
    // of undecodable frames is logged at the end.
    log::Counting_throttle undecodable_{
        std::chrono::seconds(10), [](const log::Counting_throttle::Report& report)
        {
            if (report.closing)
                return;
            KELDO_LOG(Error, format("HDLC could not decode message (%s time(s), %s so far)",
                                    std::to_string(report.count), std::to_string(report.total)));
        }};
};

class Serial_ksv2 final : public Plugin_component_implementation
{
  public:
    // The two maps mirror each other: what goes in at "I-4" is sent to address 4, and what comes
    // from address 4 leaves at "O-4".
    Serial_ksv2(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0)),
          output_pipe_by_address_{{2, "O-2"}, {3, "O-3"}, {4, "O-4"}, {5, "O-5"}, {6, "O-6"}},
          address_by_input_pipe_{{"I-2", 2}, {"I-3", 3}, {"I-4", 4}, {"I-5", 5}, {"I-6", 6}}
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group<Serial_ksv2_properties>(*this, properties_.serial_url);
    }

    ~Serial_ksv2() override
    {
        // The client has to go first: its port may still be delivering a message, which ends in
        // on_incoming on this object. After that the connection and the handler have no user left.
        client_.reset();
        incoming_.disconnect();
        handler_.reset();
    }

    static const Component_info& static_component_info()
    {
        // A lambda called on the spot, because the pipe lists are built in a loop while the result
        // is to be a constant made once.
        static const Component_info info = []
        {
            std::vector<builtin::Pipe_declaration> inputs = {
                {"SYNC", {message_type::base_type_safe()}, "SYNC", "SYNC."}};
            std::vector<builtin::Pipe_declaration> outputs = {
                {"ALL", {message_type::base_type_safe()}, "ALL", "Receive all messages."}};
            // Adds the pairs "I-2"/"O-2" to "I-6"/"O-6". Another address needs a change here, in
            // both maps and in the range check of on_frame_decoded.
            for (int n = 2; n <= 6; ++n)
            {
                const std::string number = std::to_string(n);
                inputs.push_back({"I-" + number,
                                  {message_type::base_type_safe()},
                                  Message_text("I-" + number, false),
                                  Message_text("Send messages to CMP" + number + ".", false)});
                outputs.push_back({"O-" + number,
                                   {message_type::base_type_safe()},
                                   Message_text("O-" + number, false),
                                   Message_text("Receive messages from CMP" + number + ".", false)});
            }
            return Component_info(
                "keldo::cmp::plg::ksv2::serial::Serial_ksv2", builtin::make_pipes(inputs),
                builtin::make_pipes(outputs), message_processing_policy::Exclusive, "Serial Keldo System V2",
                "Connection to a serial Keldo System V2.", {Component_keyword("serial", "Serial")},
                "<svg height=\"100\" width=\"100\"><circle cx=\"50\" cy=\"50\" r=\"40\" stroke=\"black\" "
                "stroke-width=\"3\" fill=\"red\" /></svg>");
        }();
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        branch_.read_value(property_access());
        properties_.serial_url.read_value(property_access());
        // Each initialize starts with a new handler, so the new client does not share signals with
        // the previous one, which holds its own handler until it is destroyed.
        handler_ = std::make_shared<Serial_ksv2_handler>();
        auto client = std::make_unique<Serial_ksv2_client>(properties_.serial_url.value().value(), handler_,
                                                           describe());
        // The new client opens its port before the previous one closes its own.
        client_ = std::move(client);
        // Assigning to the scoped connection cuts the one left from an earlier initialize.
        incoming_ = handler_->incoming.connect(
            [this](std::uint64_t address, std::shared_ptr<msg::Base_type_safe>& message)
            { on_incoming(address, message); });
        // False when the port could not be opened. The unconnected client is kept, and its start
        // and stop leave the port alone.
        return client_->is_connected();
    }

    bool start() override
    {
        // Before initialize there is no client, and start then succeeds without doing anything.
        if (client_)
            client_->start();
        return true;
    }

    bool stop() override
    {
        if (client_)
            client_->stop();
        return true;
    }

    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record&) override
    {
        auto container = message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe();
        // "SYNC" is not in the map, so operator[] inserts it with the value 0, and 0 is the
        // address it is meant to have. A switch to at() or find() would have to treat "SYNC"
        // separately.
        const std::uint64_t address = address_by_input_pipe_[input_pipe_id];
        // Null until initialize has run; a message that arrives earlier is accepted and dropped.
        if (handler_)
            handler_->outgoing(address, container);
        return true;
    }

  private:
    void on_incoming(std::uint64_t address, const std::shared_ptr<msg::Base_type_safe>& message)
    {
        // Looked up with find because the map is const, and because an address without a pipe
        // should still reach "ALL".
        const auto output = output_pipe_by_address_.find(address);
        if (output != output_pipe_by_address_.end())
            send_output_message(std::make_unique<msg::Base_type_safe_message>(message), output->second);
        // Sent in addition to the numbered pipe and after it: a message from address 4 leaves at
        // "O-4", then at "ALL". Both messages are built from the same container pointer.
        send_output_message(std::make_unique<msg::Base_type_safe_message>(message), "ALL");
    }

    prop::Unsigned_property_definition_record branch_;
    Serial_ksv2_properties properties_;
    std::shared_ptr<Serial_ksv2_handler> handler_;
    boost::signals2::scoped_connection incoming_;
    std::unique_ptr<Serial_ksv2_client> client_;
    const std::map<std::uint64_t, std::string> output_pipe_by_address_;
    // Not const like its counterpart, because the look-up in process_message_exclusive may insert
    // an entry.
    std::map<std::string, std::uint64_t> address_by_input_pipe_;
};

} // namespace keldo::cmp::plg::ksv2::serial

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::ksv2::serial::Serial_ksv2)
