// What a Stabilizer-Pro head answers on its one serial line: the gimbal
// controller's angle reports and the zoom camera's VISCA replies, mixed in
// one byte stream. The framer cuts the stream into replies; the parsers turn
// them into degrees and a zoom magnification.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace keldo::cmp::plg::stabilizerpro
{

enum class Reply_type : std::int32_t
{
    angles = 0, // 3E 3D 36 73, 59 bytes
    text = 1,   // 3A 77 52 65 63 31 0D 00, never framed
    zoom = 2,   // 90 50, 7 bytes ending in FF
    none = 3,
};

using Reply = std::pair<Reply_type, std::string>;

// Bytes in, replies out. What lies before a signature goes when the
// signature is found; a zoom signature whose seventh byte is no FF is
// dropped, so that a stale one cannot hold back the angle reports; and the
// buffer keeps at most buffer_limit bytes (the newest). Checksums are not
// checked.
class Reply_framer
{
  public:
    static constexpr std::size_t angles_size = 59;
    static constexpr std::size_t zoom_size = 7;
    static constexpr std::size_t buffer_limit = 4096;

    // The replies that the bytes complete, in stream order.
    std::vector<Reply> feed(const char* data, std::size_t size);
    std::size_t buffered() const { return buffer_.size(); }

  private:
    std::string buffer_;
    std::size_t expected_size_ = 0;
    Reply_type pending_ = Reply_type::none;
};

// The raw angles of an angle report, by axis (0 roll, 1 pitch, 2 yaw).
struct Gimbal_angles
{
    // Degrees per count, for all three kinds.
    static constexpr double degrees_per_count = 0.02197;

    // A report shorter than 59 bytes throws std::out_of_range.
    void parse(const std::string& report);

    std::map<std::int32_t, double> imu_degrees() const { return to_degrees(imu); }
    std::map<std::int32_t, double> target_degrees() const { return to_degrees(target); }
    std::map<std::int32_t, double> stator_rotor_degrees() const { return to_degrees(stator_rotor); }

    template <typename T>
    static std::map<std::int32_t, double> to_degrees(const std::map<std::int32_t, T>& raw)
    {
        std::map<std::int32_t, double> degrees;
        for (const auto& [axis, value] : raw)
            degrees[axis] = static_cast<double>(value) * degrees_per_count;
        return degrees;
    }

    std::map<std::int32_t, std::int16_t> imu;
    std::map<std::int32_t, std::int16_t> target;
    // The relative angle of the stator to the rotor.
    std::map<std::int32_t, std::int32_t> stator_rotor;
};

// The "gimbal type" values.
enum class Gimbal_type : std::int32_t
{
    PZ10F = 0,
    PZ30F = 1,
};

class Zoom_table
{
  public:
    // The magnification of the last row whose position is not above the
    // report's (the low nibbles of bytes 2 to 5); 0 for another gimbal type.
    // A report shorter than 6 bytes throws std::out_of_range.
    static std::int16_t magnification(const std::string& report, std::int32_t gimbal_type);
    static std::uint16_t position(const std::string& report);
};

} // namespace keldo::cmp::plg::stabilizerpro
