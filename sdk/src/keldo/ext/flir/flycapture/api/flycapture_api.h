// The FLIR FlyCapture camera interface that the FlyCapture grabber calls:
// bus enumeration, connection, capture on a thread of the interface, camera
// properties, trigger mode, user memory channels, embedded image information
// and registers. This build has no FlyCapture library: the cameras are
// simulated, described by the JSON file that KELDO_FLYCAPTURE_SIM_BUS names
// (no variable or no file: no camera). Every write to a camera is appended to
// a process-wide log that tests read.
//
// The bus file:
//   {"cameras": [{"serial": 1234,
//                 "pixel_format": 4194304, "bayer_tile": 4,
//                 "width": 64, "height": 48, "rate": 30,
//                 "embedded_timestamp": true, "memory_channels": 2,
//                 "properties": [{"type": 1, "abs": true, "min": 0, "max": 1023,
//                                 "abs_min": -7.5, "abs_max": 2.4,
//                                 "value_a": 10, "value_b": 0, "abs_value": 1.0}],
//                 "fail": ["connect", "set_trigger_mode", "set_property:6"],
//                 "frames": [{"index": 0, "null": true}, {"index": 2, "width": 2147483648}]}]}
// A property type missing from "properties" is not present on the camera.
// "fail" names calls that return an error ("set_property:<type>" fails only
// that type); "frames" replaces the delivered image at a frame index (null,
// or another reported width).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace keldo::ext::flir::flycapture::api
{

enum class Error : int
{
    ok = 0,
    failed = 1,
    not_found = 2,
    not_connected = 3,
    invalid_argument = 4,
};

// Property types of the interface.
enum Property_type : std::uint32_t
{
    brightness = 0,
    auto_exposure = 1,
    sharpness = 2,
    white_balance = 3,
    hue = 4,
    saturation = 5,
    gamma = 6,
    iris = 7,
    focus = 8,
    zoom = 9,
    pan = 10,
    tilt = 11,
    shutter = 12,
    gain = 13,
    trigger_mode = 14,
    trigger_delay = 15,
    frame_rate = 16,
    temperature = 17,
    unspecified_property_type = 18,
};

// Pixel format values of the interface's images.
namespace pixel
{
constexpr std::uint32_t mono8 = 0x80000000;
constexpr std::uint32_t raw8 = 0x400000;
constexpr std::uint32_t raw12 = 0x80000;
constexpr std::uint32_t raw16 = 0x200000;
constexpr std::uint32_t mono16 = 0x4000000;
constexpr std::uint32_t rgb8 = 0x8000000;
constexpr std::uint32_t yuv422 = 0x20000000;
constexpr std::uint32_t yuv422_jpeg = 0x40000001;
} // namespace pixel

// Bayer tile formats: 0 none, 1 RGGB, 2 GRBG, 3 GBRG, 4 BGGR.
using Bayer_tile_format = std::uint32_t;

struct Camera_id
{
    std::uint32_t serial_number = 0;
};

struct Property
{
    std::uint32_t type = 0;
    bool present = false;
    bool abs_control = false;
    bool one_push = false;
    bool on_off = false;
    bool auto_manual_mode = false;
    std::uint32_t value_a = 0;
    std::uint32_t value_b = 0;
    float abs_value = 0.0F;
};

struct Property_info
{
    std::uint32_t type = 0;
    bool present = false;
    bool abs_val_supported = false;
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    float abs_min = 0.0F;
    float abs_max = 0.0F;
};

struct Trigger_mode
{
    bool on_off = false;
    std::uint32_t polarity = 0;
    std::uint32_t source = 0;
    std::uint32_t mode = 0;
    std::uint32_t parameter = 0;
};

struct Embedded_image_item
{
    bool available = false;
    bool on_off = false;
};

struct Embedded_image_info
{
    Embedded_image_item timestamp;
    Embedded_image_item frame_counter;
};

struct Image_metadata
{
    std::uint32_t embedded_timestamp = 0;
    std::uint32_t embedded_frame_counter = 0;
};

// One image; the interface's images are readable during the capture call.
class Image
{
  public:
    Image() = default;
    Image(std::uint32_t pixel_format, Bayer_tile_format tile, std::uint32_t cols, std::uint32_t rows,
          std::vector<unsigned char> data, Image_metadata metadata = {});

    std::uint32_t get_pixel_format() const { return pixel_format_; }
    Bayer_tile_format get_bayer_tile_format() const { return tile_; }
    std::uint32_t get_cols() const { return cols_; }
    std::uint32_t get_rows() const { return rows_; }
    const unsigned char* get_data() const { return data_.data(); }
    std::uint32_t get_data_size() const { return static_cast<std::uint32_t>(data_.size()); }
    Image_metadata get_metadata() const { return metadata_; }

  private:
    std::uint32_t pixel_format_ = 0;
    Bayer_tile_format tile_ = 0;
    std::uint32_t cols_ = 0;
    std::uint32_t rows_ = 0;
    std::vector<unsigned char> data_;
    Image_metadata metadata_;
};

using Image_event = void (*)(Image* image, const void* callback_data);

class Bus_manager
{
  public:
    Error get_num_of_cameras(unsigned int& count) const;
    Error get_camera_serial_number_from_index(unsigned int index, std::uint32_t& serial_number) const;
    Error get_camera_from_serial_number(std::uint32_t serial_number, Camera_id& id) const;
};

struct Simulated_camera;

class Camera
{
  public:
    Camera();
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    Error connect(const Camera_id& id);
    Error disconnect();
    bool is_connected() const;

    Error start_capture(Image_event callback, const void* callback_data);
    Error stop_capture();

    Error get_property(Property& property) const;
    Error set_property(const Property& property, bool broadcast = false);
    Error get_property_info(Property_info& info) const;
    Error set_trigger_mode(const Trigger_mode& mode, bool broadcast = false);
    Error get_memory_channel_info(unsigned int& channels) const;
    Error restore_from_memory_channel(unsigned int channel);
    Error get_embedded_image_info(Embedded_image_info& info) const;
    Error set_embedded_image_info(const Embedded_image_info& info);
    Error write_register(std::uint32_t address, std::uint32_t value, bool broadcast = false);

  private:
    void capture_loop(Image_event callback, const void* callback_data);
    void end_capture();

    mutable std::mutex mutex_;
    std::unique_ptr<Simulated_camera> camera_;
    std::thread capture_thread_;
    std::mutex capture_mutex_;
    std::condition_variable capture_wake_;
    bool capturing_ = false;
};

// The environment variable that names the bus file.
const char* simulated_bus_variable();

// Every write made to a camera since the last clear, one line each, in order:
//   "<serial> set_property type=1 present=0 abs_control=1 one_push=0 on_off=1 auto=1 value_a=0 value_b=0 abs_value=0"
//   "<serial> set_trigger_mode on_off=1 polarity=0 source=0 mode=0 parameter=1"
//   "<serial> write_register address=0x5520 value=0xb0000001"
//   "<serial> restore_from_memory_channel channel=3"
//   "<serial> set_embedded_image_info timestamp=1"
std::vector<std::string> write_log();
void clear_write_log();

} // namespace keldo::ext::flir::flycapture::api
