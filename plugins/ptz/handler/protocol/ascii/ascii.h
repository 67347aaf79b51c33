// The line-based ASCII PTZ protocol: one line of keywords and arguments per
// command ("UNITS DEGREES", "YAW 90", "STOP", "BUTTON b1"...), ended by a
// carriage return or a line feed. Reading and writing are not exact inverses.
#pragma once

#include "ptz_handler.h"

#include "keldo/log/refusal_log.h"

#include "keldo/util/text/line_assembler.h"

#include <string>

namespace keldo::cmp::plg::ptz::handler::protocol::ascii
{

class Ascii : public Ptz_handler
{
  public:
    explicit Ascii(Emit_callback emit_callback);

    // The lines of the command's Stop, orientations, lens actions and
    // buttons, each ended by "\n\r"; presets and the Id are not written.
    std::vector<char> encode(const Ptz_command& command) override;
    // Every line end yields exactly one command, also for an empty line or
    // one without a known keyword. A line that reaches 64 KiB without an end
    // is read as it stands.
    void decode(const char* data, std::size_t size) override;
    std::size_t buffered() const override { return lines_.pending().size(); }

  private:
    void parse_line(const std::string& line);

    Ptz_command working_;
    Unit::UnitType unit_ = Unit::Unknown;
    Orientation::OffsetType offset_ = Orientation::RELATIVE_OFFSET;
    util::Line_assembler lines_{true};
    // A peer can send bad numbers as fast as it likes.
    keldo::log::Refusal_log number_lines_;
};

} // namespace keldo::cmp::plg::ptz::handler::protocol::ascii
