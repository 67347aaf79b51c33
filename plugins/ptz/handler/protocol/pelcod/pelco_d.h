// Pelco-D: seven-byte frames of sync 0xFF, device address, two command
// bytes, two data bytes (pan and tilt speed, 0 to 63) and a checksum (the sum
// of bytes 1 to 5). The extended form writes zoom and focus speed frames as
// well; both forms read alike.
#pragma once

#include "ptz_handler.h"

namespace keldo::cmp::plg::ptz::handler::protocol::pelcod
{

class Pelco_d : public Ptz_handler
{
  public:
    Pelco_d(Emit_callback emit_callback, bool extended);

    std::vector<char> encode(const Ptz_command& command) override;
    void decode(const char* data, std::size_t size) override;
    std::size_t buffered() const override { return frames_.queued(); }

  private:
    bool extended_;
    Ptz_command working_;
    Seven_byte_frames frames_;
};

// The frames for a command, concatenated: in the extended form one speed
// frame per zoom or focus lens action with a Quantity, then a stop frame when
// Stop is set, then always the movement frame. Speeds are truncated toward
// zero and clamped to 0..63.
std::vector<char> pelco_d_frames(const Ptz_command& command, bool extended);

} // namespace keldo::cmp::plg::ptz::handler::protocol::pelcod
