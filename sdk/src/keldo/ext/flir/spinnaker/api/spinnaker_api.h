// The camera interface that the Spinnaker plugin is written against: one
// shared system with its camera list, cameras that are initialised and
// de-initialised, whose nodes are written by GenICam name with verification
// and which acquire images that the caller takes one by one with a time-out.
// Failures are thrown as api::Exception with a text. This layer is backed by
// Aravis: the cameras are the GenICam devices Aravis sees.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct _ArvBuffer ArvBuffer;
typedef struct _ArvStream ArvStream;

namespace keldo::ext::aravis
{
class Aravis_library;
}

namespace keldo::ext::flir::spinnaker::api
{

// Every failure of the layer.
class Exception : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// The layer's pixel format numbers (PixelFormatEnums).
using Pixel_format = std::int32_t;
constexpr Pixel_format unknown_pixel_format = -1;
// The number of a GenICam pixel format name; unknown_pixel_format for a name
// without number.
Pixel_format pixel_format_of_name(const std::string& genicam_name);

// What an image's camera sent besides the pixels.
class Chunk_data
{
  public:
    Chunk_data(std::int64_t frame_id, std::int64_t timestamp) : frame_id_(frame_id), timestamp_(timestamp) {}
    std::int64_t get_frame_id() const { return frame_id_; }
    // Nanoseconds.
    std::int64_t get_timestamp() const { return timestamp_; }

  private:
    std::int64_t frame_id_;
    std::int64_t timestamp_;
};

constexpr std::int32_t image_status_complete = 0;
constexpr std::int32_t image_status_incomplete = 1;

class Image;
using Image_ptr = std::shared_ptr<Image>;

// One acquired image; its buffer goes back to the camera with release (or
// when the image goes).
class Image
{
  public:
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // False once released.
    bool is_valid() const;
    // Each of these throws Exception once the image is released.
    const Chunk_data& get_chunk_data() const;
    std::int64_t get_width() const;
    std::int64_t get_height() const;
    Pixel_format get_pixel_format() const;
    const void* get_data() const;
    std::size_t get_image_size() const;
    std::int32_t get_image_status() const;
    void release();

    // Test hook: an image as a camera would deliver it, with its own bytes.
    static Image_ptr make_test_image(Pixel_format format, std::int64_t width, std::int64_t height,
                                     std::vector<std::uint8_t> bytes, std::int64_t frame_id,
                                     std::int64_t timestamp, std::int32_t status = image_status_complete);

  private:
    friend class Camera;
    Image(Pixel_format format, std::int64_t width, std::int64_t height, Chunk_data chunk,
          std::int32_t status);
    void check_valid() const;

    Pixel_format format_;
    std::int64_t width_;
    std::int64_t height_;
    Chunk_data chunk_;
    std::int32_t status_;
    std::vector<std::uint8_t> bytes_;
    const void* data_ = nullptr;
    std::size_t size_ = 0;
    ArvBuffer* buffer_ = nullptr;
    ArvStream* stream_ = nullptr;
    bool valid_ = true;
};

class Camera;

// One feature of an initialised camera, by its GenICam name. Every write
// goes through the layer's value tables and, with verification, reads the
// value back; a write that fails throws Exception.
class Node
{
  public:
    const std::string& name() const { return name_; }
    // The SDK's enumeration value of the node's table (UserSetSelector,
    // TriggerMode, TriggerSource, ChunkSelector).
    void set_enumeration_value(std::int64_t value, bool verify = true);
    void set_boolean_value(bool value, bool verify = true);
    void execute(bool verify = true);
    // The current value as GenICam text (entry name, "true"/"false").
    std::string value_text() const;

  private:
    friend class Camera;
    Node(Camera& camera, std::string name) : camera_(camera), name_(std::move(name)) {}
    Camera& camera_;
    std::string name_;
};

class Camera : public std::enable_shared_from_this<Camera>
{
  public:
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Transport-layer device information, readable without init:
    // "DeviceSerialNumber", "DeviceID", "DeviceModelName", "DeviceVendorName".
    std::string tl_device_value(const std::string& node) const;

    // Opens the camera for control; a camera that cannot be opened throws.
    void init();
    // Closes it; acquisition ends first.
    void deinit();
    bool is_initialized() const;

    // Throws when the camera is not initialised.
    Node node(const std::string& name);

    void begin_acquisition();
    void end_acquisition();
    // The next image within the time-out; throws on time-out or failure.
    Image_ptr get_next_image(std::uint64_t timeout_ms, std::uint64_t stream_index = 0);

    // Test record: every write and command tried on a node, in order, as
    // "<name>=<value>" (the SDK's enumeration value, "true"/"false", "execute").
    std::vector<std::string> written() const;
    // Test hook: the image that the next get_next_image returns at once.
    void queue_test_image(Image_ptr image);

  private:
    friend class System;
    friend class Node;
    struct Native;
    Camera(std::string device_id, std::string serial, std::string model, std::string vendor);
    void write(const std::string& node, const std::string& recorded, const std::function<void()>& action);
    std::string read(const std::string& node) const;
    void set_enumeration(const std::string& node, std::int64_t value, bool verify);
    void set_boolean(const std::string& node, bool value, bool verify);
    void execute(const std::string& node, bool verify);
    Native& native() const;

    const std::string device_id_;
    const std::string serial_;
    const std::string model_;
    const std::string vendor_;
    mutable std::mutex mutex_;
    std::unique_ptr<Native> native_;
    std::vector<std::string> written_;
    std::deque<Image_ptr> test_images_;
};
using Camera_ptr = std::shared_ptr<Camera>;

class Camera_list
{
  public:
    Camera_list() = default;
    explicit Camera_list(std::vector<Camera_ptr> cameras) : cameras_(std::move(cameras)) {}
    std::size_t get_size() const { return cameras_.size(); }
    // An index beyond the list throws Exception.
    Camera_ptr get_by_index(std::size_t index) const;
    void clear() { cameras_.clear(); }

  private:
    std::vector<Camera_ptr> cameras_;
};

class System;
using System_ptr = std::shared_ptr<System>;

// The one system of the process.
class System
{
  public:
    // The system in use, or a new one when none is.
    static System_ptr get_instance();
    // Gives up the system; the library is let go when no camera holds it either.
    void release_instance();

    // The cameras Aravis sees, looked for anew when asked to; one camera
    // keeps one object while anything holds it.
    Camera_list get_cameras(bool update_interfaces = true, bool update_cameras = true);

    // Test record: how many systems were made and released in this process.
    static int instances_made();
    static int instances_released();

    ~System();

  private:
    System();
    std::mutex mutex_;
    std::shared_ptr<aravis::Aravis_library> library_;
    std::map<std::string, std::weak_ptr<Camera>> cameras_;
    bool released_ = false;
};

// Test hook: what the cameras cannot show. Set before the cameras are used.
struct Test_hook
{
    // Enumeration nodes a camera lacks, with their entry names by the SDK's
    // value ("UserSetSelector": {0 "Default", 1 "UserSet0", 2 "UserSet1"});
    // they hold the written value.
    std::map<std::string, std::map<std::int64_t, std::string>> extra_enumerations;
    // Commands a camera lacks ("UserSetLoad"); executing them only records.
    std::set<std::string> extra_commands;
    // Serial numbers whose init is refused.
    std::set<std::string> refused_opens;
    // Serial numbers whose get_next_image fails at once.
    std::set<std::string> failing_images;
};
void set_test_hook(Test_hook hook);
Test_hook test_hook();

} // namespace keldo::ext::flir::spinnaker::api
