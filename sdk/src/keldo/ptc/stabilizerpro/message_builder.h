// The frames that go to a Stabilizer-Pro camera head, whose one serial line
// carries Pelco-D and VISCA frames for the zoom camera and frames of the
// gimbal controller's own bus. Each frame to send is a builder object, asked
// for its bytes and for its wait flag only when it is written.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace keldo::ptc::stabilizerpro
{

using Frame = std::vector<std::uint8_t>;

// A frame to send. Builders are shared and not changed once queued.
template <typename Bytes> class Message_builder
{
  public:
    virtual ~Message_builder() = default;

    virtual Bytes build() const = 0;
    // 1: the sender goes on at once after writing the frame; 0: it first
    // waits until no reply of the head is being handled.
    virtual std::int32_t fire_and_forget() const = 0;

    // A frame that ends a movement (a stop, or the neutral control frame):
    // a full queue drops such frames last, so that the head never keeps
    // moving because its stop was lost.
    bool ends_movement() const { return ends_movement_; }
    void mark_ends_movement() { ends_movement_ = true; }

  private:
    bool ends_movement_ = false;
};

using Builder = Message_builder<Frame>;

// One of the 17 fixed camera frames (Pelco-D, VISCA and two gimbal bus
// frames), chosen by its command id after construction.
class Camera_control_message_builder : public Builder
{
  public:
    static constexpr std::int32_t command_count = 17;

    // Ids 0 to 16; another id makes build and fire_and_forget throw
    // std::out_of_range.
    std::int32_t command = 0;

    Frame build() const override;
    std::int32_t fire_and_forget() const override;
};

// A shared camera builder of the command id, marked when it ends a movement.
inline std::shared_ptr<Camera_control_message_builder> make_camera_builder(std::int32_t command,
                                                                           bool ends_movement = false)
{
    auto builder = std::make_shared<Camera_control_message_builder>();
    builder->command = command;
    if (ends_movement)
        builder->mark_ends_movement();
    return builder;
}

// The 20-byte gimbal control frame: header FF 01 0F 10, the modes of roll,
// pitch and yaw, each axis's speed and angle (signed 16-bit little-endian)
// and a checksum over bytes 4 to 18. Axes: 0 roll, 1 pitch, 2 yaw.
class Long_command_builder : public Builder
{
  public:
    enum Axis : std::int32_t
    {
        roll = 0,
        pitch = 1,
        yaw = 2,
    };
    // Mode 1: the speed field holds the wanted rate, in 0.122 degrees per second.
    static constexpr std::uint8_t speed_mode = 1;

    Long_command_builder();

    void set_mode(Axis axis, std::uint8_t mode) { axis_modes.at(axis) = mode; }
    void set_speed(Axis axis, std::int16_t speed) { axis_speeds.at(axis) = speed; }

    Frame build() const override;
    std::int32_t fire_and_forget() const override { return flag; }

    static constexpr std::array<std::uint8_t, 4> header{0xFF, 0x01, 0x0F, 0x10};
    std::map<std::int32_t, std::uint8_t> axis_modes;
    std::map<std::int32_t, std::int16_t> axis_speeds;
    std::map<std::int32_t, std::int16_t> axis_angles;
    std::int32_t flag = 1;
};

// The angle request 3E 3D 00 3D 00, answered by the 59-byte angle report.
class Get_angles_builder : public Builder
{
  public:
    Frame build() const override { return Frame(request.begin(), request.end()); }
    std::int32_t fire_and_forget() const override { return flag; }

    static constexpr std::array<std::uint8_t, 5> request{0x3E, 0x3D, 0x00, 0x3D, 0x00};
    std::int32_t flag = 0;
};

} // namespace keldo::ptc::stabilizerpro
