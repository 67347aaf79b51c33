/*
 * Carries requests from a serial port to the processor node and back: received bytes enter the
 * HDLC transcoder, each decoded data frame is parsed and handed to the processor, and the answer
 * goes through the same transcoder to the port. Line holds these parts and their signal
 * connections, and Serial_service owns the Line. A request is answered inside the read callback,
 * so the destructor has to cut the reads and then wait for the port before letting the line go.
 */
#include "keldo/lyr/msg/sys/serial_service.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/ptc/kld/hdlc_transcoder.h"

#include <boost/signals2/connection.hpp>

#include <climits>
#include <exception>

namespace keldo::lyr::msg::sys::pimpl
{

using ext::bst::asio::Async_serial_port;
using ptc::kld::Hdlc_kind;
using ptc::kld::Hdlc_transcoder;

// The open line: port, framing and the wiring between them. Reads complete
// on pool threads; they reach the line only through a weak pointer, so a
// line that is gone is simply not called.
struct Serial_service::Line
{
    Line(std::shared_ptr<Async_serial_port> opened, std::shared_ptr<Synchronous_to_asynchronous_node> node)
        : port(std::move(opened)), processor(std::move(node))
    {
        write = transcoder.encoded().connect([this](const char* bytes, std::uint64_t count)
                                             { port->write(bytes, static_cast<std::size_t>(count)); });
        frame = transcoder.decoded().connect(
            [this](std::uint8_t, const char* bytes, std::uint64_t count)
            {
                // Acknowledgements and rejects ask for nothing.
                if (transcoder.received_control().kind == Hdlc_kind::Data)
                    on_frame(bytes, static_cast<std::size_t>(count));
            });
        error = transcoder.error().connect(
            [](Hdlc_transcoder::Error kind)
            {
                if (kind == Hdlc_transcoder::Decode_error)
                    KELDO_LOG(Error, "Serial-Service HDLC could not decode message");
                else
                    KELDO_LOG(Error, "Serial-Service  HDLC could not encode message");
            });
    }

    // Kept apart from the constructor because a weak pointer to the line needs the shared_ptr that
    // owns it. A strong capture would form a cycle, as the line owns the port whose signal holds
    // the slot.
    void wire_reads(const std::shared_ptr<Line>& self)
    {
        read = port->data_received().connect(
            [weak = std::weak_ptr<Line>(self)](const char* bytes, std::uint64_t count)
            {
                if (const auto line = weak.lock())
                    line->transcoder.receive(bytes, static_cast<std::size_t>(count));
            });
    }

    // One request per data frame; the address and sequence number are not
    // looked at.
    void on_frame(const char* bytes, std::size_t count)
    {
        // The parser takes an int length, so a larger count would not survive the cast below.
        if (count > static_cast<std::size_t>(INT_MAX))
            throw Bad_cast_to();
        auto request = std::make_shared<Control_message>();
        if (!request->ParsePartialFromArray(bytes, static_cast<int>(count)) || !request->IsInitialized())
        {
            // The peer gets no frame back for a request that is malformed or lacks required
            // fields.
            KELDO_LOG(Error, "Serial-Service Could not Control_message_safe.");
            return;
        }
        // Blocks this thread until the answer comes or the wait ends, 5 s by default and 200 s for
        // LOAD_COMPONENTS. With no answer in time the request itself comes back and is sent as the
        // reply.
        const auto answer = processor->request(make_message_handle(std::move(request)));
        std::string serialized;
        answer->read()->SerializePartialToString(&serialized);
        transcoder.send(0, serialized.data(), serialized.size());
    }

    std::shared_ptr<Async_serial_port> port;
    std::shared_ptr<Synchronous_to_asynchronous_node> processor;
    Hdlc_transcoder transcoder;
    // The connections are declared after the port and the transcoder and so destroyed before them:
    // no slot stays connected while those parts go.
    boost::signals2::scoped_connection write;
    boost::signals2::scoped_connection frame;
    boost::signals2::scoped_connection error;
    boost::signals2::scoped_connection read;
};

Serial_service::Serial_service(Program_option<std::string> option,
                               std::shared_ptr<Synchronous_to_asynchronous_node> processor)
    : option_(std::move(option)), processor_(std::move(processor))
{
}

Serial_service::~Serial_service()
{
    if (line_)
    {
        // A request being answered ends first, here: otherwise the line would
        // go on the pool thread that answers it, after its owners are gone.
        line_->read.disconnect();
        // Disconnecting does not wait for a slot that is already running, so this wait is needed
        // as well.
        line_->port->stop_and_wait();
    }
}

bool Serial_service::open(const boost::program_options::variables_map& variables)
{
    option_.read(variables);
    if (!option_.given())
        return false;
    return open_port(option_.value());
}

bool Serial_service::open_port(const std::string& port_name)
{
    try
    {
        auto port = std::make_shared<Async_serial_port>(ext::bst::asio::Io_service_context::instance(),
                                                        port_name, baud_rate);
        auto line = std::make_shared<Line>(std::move(port), processor_);
        line->wire_reads(line);
        // Set last: if anything above throws, line_ keeps its former value.
        line_ = std::move(line);
        return true;
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, std::string("Serial-Service init::") + e.what());
        return false;
    }
}

std::shared_ptr<run::Runnable> Serial_service::runnable() const
{
    return line_ ? ext::bst::asio::make_serial_port_runnable(line_->port) : nullptr;
}

const std::shared_ptr<Async_serial_port>& Serial_service::port() const
{
    // The function returns a reference, so the null case needs an object that outlives the call.
    static const std::shared_ptr<Async_serial_port> none;
    return line_ ? line_->port : none;
}

} // namespace keldo::lyr::msg::sys::pimpl
