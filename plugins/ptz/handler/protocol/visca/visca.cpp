#include "protocol/visca/visca.h"

namespace keldo::cmp::plg::ptz::handler::protocol::visca
{

VISCA::VISCA(Emit_callback emit_callback) : Ptz_handler(std::move(emit_callback)) {}

std::vector<char> VISCA::encode(const Ptz_command& command)
{
    writer_.write_commands(command);
    return {};
}

void VISCA::decode(const char* data, std::size_t size)
{
    // The protocol reads nothing into the command: each reply gives an empty one.
    writer_.take_replies(queue_, data, size, [this](const ptc::ptz::VISCA::Bytes&) { emit(working_); });
}

} // namespace keldo::cmp::plg::ptz::handler::protocol::visca
