// VISCA: the outgoing handler hands every command to the VISCA command writer,
// which sends it to the camera itself, so encode returns nothing. As incoming
// handler it reads the camera's replies, keeping the writer's reply state, and
// emits one empty command per reply.
#pragma once

#include "ptz_handler.h"

#include "keldo/ptc/ptz/visca.h"

#include <memory>
#include <string>

namespace keldo::cmp::plg::ptz::handler::protocol::visca
{

class VISCA : public Ptz_handler
{
  public:
    explicit VISCA(Emit_callback emit_callback);

    // Queues the command's VISCA commands; a speed out of range throws
    // keldo::Bad_cast_to and nothing is sent. Returns an empty vector.
    std::vector<char> encode(const Ptz_command& command) override;
    void decode(const char* data, std::size_t size) override;
    std::size_t buffered() const override { return queue_.size(); }

    // The port to send to and read the replies from.
    void set_serial_port(std::shared_ptr<ptc::ptz::VISCA::Port> port)
    {
        writer_.set_serial_port(std::move(port));
    }
    ptc::ptz::VISCA& writer() { return writer_; }

  private:
    ptc::ptz::VISCA writer_;
    Ptz_command working_;
    std::string queue_;
};

} // namespace keldo::cmp::plg::ptz::handler::protocol::visca
