// The camera interface that the Vimba extension is written against: a system
// that starts and stops, lists cameras and opens one by serial number;
// cameras with features, a capture engine of announced frame buffers that
// come back filled through their observer on a delivery thread, and settings
// files. This layer is backed by Aravis: the cameras are the GenICam devices
// Aravis sees, the delivery thread is Aravis's stream thread, and settings
// files are an XML document of the camera's writable feature values.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace keldo::ext::vimba::api
{

// Result of every operation: 0 success, negative codes the failures.
using Error = std::int32_t;
namespace errors
{
constexpr Error success = 0;
constexpr Error internal_fault = -1;
constexpr Error api_not_started = -2;
constexpr Error not_found = -3;
constexpr Error bad_handle = -4;
constexpr Error device_not_open = -5;
constexpr Error invalid_access = -6;
constexpr Error bad_parameter = -7;
constexpr Error wrong_type = -10;
constexpr Error invalid_value = -11;
constexpr Error timeout = -12;
constexpr Error other = -13;
constexpr Error resources = -14;
constexpr Error invalid_call = -15;
constexpr Error io = -20;
} // namespace errors

// Pixel formats are GenICam PFNC codes, e.g. 0x01080001 for Mono8.
using Pixel_format = std::uint32_t;
constexpr std::int32_t frame_status_complete = 0;
constexpr std::int32_t frame_status_incomplete = -1;

class Camera;
class Frame;
class Feature;
using Camera_ptr = std::shared_ptr<Camera>;
using Frame_ptr = std::shared_ptr<Frame>;
using Feature_ptr = std::shared_ptr<Feature>;

// Told of each filled frame that is registered with it.
class Frame_observer
{
  public:
    virtual ~Frame_observer();
    virtual void frame_received(const Frame_ptr& frame) = 0;

  protected:
    explicit Frame_observer(Camera_ptr camera) : camera_(std::move(camera)) {}
    const Camera_ptr& camera() const { return camera_; }

  private:
    Camera_ptr camera_;
};
using Frame_observer_ptr = std::shared_ptr<Frame_observer>;

class Frame
{
  public:
    // A frame that owns a buffer of that many bytes.
    explicit Frame(std::uint32_t buffer_size);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    Error register_observer(Frame_observer_ptr observer);
    Error get_receive_status(std::int32_t& status) const;
    Error get_timestamp(std::uint64_t& timestamp) const;
    Error get_image(const std::uint8_t*& image) const;
    Error get_image_size(std::uint32_t& size) const;
    Error get_width(std::uint32_t& width) const;
    Error get_height(std::uint32_t& height) const;
    Error get_pixel_format(Pixel_format& format) const;
    Error get_frame_id(std::uint64_t& id) const;

    // Test hook and filling: the frame as a camera delivered it.
    void fill(std::int32_t status, std::uint64_t timestamp, std::uint32_t width, std::uint32_t height,
              Pixel_format format, std::uint64_t id, const std::uint8_t* bytes, std::size_t size);

  private:
    friend class Camera;
    Frame_observer_ptr observer() const;

    mutable std::mutex mutex_;
    std::vector<std::uint8_t> buffer_;
    std::uint32_t image_size_ = 0;
    std::int32_t status_ = frame_status_incomplete;
    std::uint64_t timestamp_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    Pixel_format format_ = 0;
    std::uint64_t id_ = 0;
    Frame_observer_ptr observer_;
    void* native_ = nullptr;
};

class Feature
{
  public:
    Error get_value(std::int64_t& value) const;
    Error run_command();

  private:
    friend class Camera;
    Feature(std::shared_ptr<Camera> camera, std::string name)
        : camera_(std::move(camera)), name_(std::move(name))
    {
    }
    std::shared_ptr<Camera> camera_;
    std::string name_;
};

// The features of a settings file ("CameraSettings" with one "Feature" per
// value, its name in the attribute "Name"), in file order.
using Camera_settings = std::vector<std::pair<std::string, std::string>>;
// bad_parameter for a text that is no such document.
Error read_camera_settings(std::istream& in, Camera_settings& settings);

// The largest settings file that is read: a camera's features take some
// tens of kilobytes.
constexpr std::uintmax_t camera_settings_size_bound = std::uintmax_t(4) << 20;

class Camera : public std::enable_shared_from_this<Camera>
{
  public:
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    Error get_name(std::string& name) const;
    Error get_serial_number(std::string& serial) const;
    Error get_feature_by_name(const std::string& name, Feature_ptr& feature);

    Error announce_frame(const Frame_ptr& frame);
    Error start_capture();
    Error queue_frame(const Frame_ptr& frame);
    Error end_capture();
    Error flush_queue();
    Error revoke_all_frames();

    // io for a file that is missing or unreadable, is no regular file (a
    // FIFO, device or folder) or is larger than camera_settings_size_bound:
    // such a file is not read.
    Error load_camera_settings(const std::string& path);
    Error save_camera_settings(const std::string& path) const;
    Error close();

    // Test hook: fills the oldest queued frame as a frame of that format and
    // size and hands it to its observer on the calling thread; not_found when
    // no frame is queued.
    Error deliver_test_frame(Pixel_format format, std::uint32_t width, std::uint32_t height);

  private:
    friend class Vimba_system;
    friend class Feature;
    struct Native;
    Camera(std::string device_id, std::string name, std::string serial);
    Error open();
    Error feature_value(const std::string& name, std::int64_t& value) const;
    Error run_command(const std::string& name);
    void deliver(const Frame_ptr& frame);
    static void on_new_buffer(void* stream, void* camera);

    std::string device_id_;
    std::string name_;
    std::string serial_;
    std::unique_ptr<Native> native_;
    mutable std::mutex mutex_;
    std::vector<Frame_ptr> announced_;
    std::vector<Frame_ptr> queued_;
    bool capturing_ = false;
};
using Camera_list = std::vector<Camera_ptr>;

class Vimba_system
{
  public:
    static Vimba_system& get_instance();

    Error startup();
    Error shutdown();
    Error get_cameras(Camera_list& cameras);
    // Opens the camera whose serial number is the id; access 1 is full access.
    Error open_camera_by_id(const std::string& id, std::int32_t access, Camera_ptr& camera);

    // Test hooks: how often the system was started and shut down.
    int startups() const;
    int shutdowns() const;

  private:
    Vimba_system() = default;
    // With update, the devices are looked for anew first.
    Error list_cameras(Camera_list& cameras, bool update);
    mutable std::mutex mutex_;
    std::shared_ptr<void> library_;
    int startups_ = 0;
    int shutdowns_ = 0;
};

} // namespace keldo::ext::vimba::api
