// The serial control endpoint of the layer: one serialized MessageBase per
// HDLC frame on a serial line at 115200 baud, each request answered through
// the serial processor node in a frame of the same kind.
#pragma once

#include "keldo/ext/bst/asio/serial_port.h"
#include "keldo/lyr/msg/sys/synchronous_to_asynchronous_node.h"
#include "keldo/lyr/program_option.h"
#include "keldo/run/runnable.h"

#include <boost/program_options/variables_map.hpp>

#include <memory>
#include <string>

namespace keldo::lyr::msg::sys::pimpl
{

class Serial_service
{
  public:
    static constexpr unsigned baud_rate = 115200;

    // option: the record of "v2-com-service", which names the port.
    Serial_service(Program_option<std::string> option,
                   std::shared_ptr<Synchronous_to_asynchronous_node> processor);
    // Unwires the line and waits for a request being answered, so that a
    // read completing late finds nothing to call.
    ~Serial_service();
    Serial_service(const Serial_service&) = delete;
    Serial_service& operator=(const Serial_service&) = delete;

    // When the option names a port, opens it and wires it to the processor
    // node. Any failure is logged ("Serial-Service init::" and its text) and
    // leaves the service without a line. True when the line is open.
    bool open(const boost::program_options::variables_map& variables);
    bool open_port(const std::string& port_name);

    // The port as a non-blocking runnable; null while no line is open.
    std::shared_ptr<run::Runnable> runnable() const;
    const std::shared_ptr<ext::bst::asio::Async_serial_port>& port() const;
    const Program_option<std::string>& option() const { return option_; }

  private:
    struct Line;

    Program_option<std::string> option_;
    std::shared_ptr<Synchronous_to_asynchronous_node> processor_;
    std::shared_ptr<Line> line_;
};

} // namespace keldo::lyr::msg::sys::pimpl
