// HP ETVC, "PTZ with position feedback": writes standard Pelco-D and reads the
// head's Pelco-D position responses (pan 0x59, tilt 0x5B, zoom 0x5D) as
// absolute angles in degrees; the zoom angle comes from a calibration table.
#pragma once

#include "ptz_handler.h"

#include "keldo/log/refusal_log.h"

#include <map>
#include <optional>

namespace keldo::cmp::plg::ptz::handler::protocol::hpetvc
{

class hpetvc : public Ptz_handler
{
  public:
    explicit hpetvc(Emit_callback emit_callback);

    std::vector<char> encode(const Ptz_command& command) override;
    void decode(const char* data, std::size_t size) override;
    std::size_t buffered() const override { return frames_.queued(); }

    // Raw zoom positions and their angles in degrees, looked up exactly.
    static const std::map<int, double>& zoom_table();

  private:
    // True when the frame completes a report.
    bool read_frame(const Seven_byte_frames::Frame& frame);

    Ptz_command working_;
    bool pan_seen_ = false;
    bool tilt_seen_ = false;
    std::optional<int> last_printed_zoom_;
    // A head whose zoom goes to and fro changes its position at every
    // report: a few zoom lines in a row, then the count.
    keldo::log::Refusal_log zoom_lines_{keldo::log::Severity::Debug, 10};
    bool emitted_ = true;
    Seven_byte_frames frames_;
};

} // namespace keldo::cmp::plg::ptz::handler::protocol::hpetvc
