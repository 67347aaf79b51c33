/*
 * Puts a Spinnaker-style camera interface on top of the Aravis library and lets tests inject
 * nodes, failures and images. System lists the devices and hands out shared Camera objects, which
 * need init before their nodes or images can be used. After begin_acquisition, get_next_image
 * wraps a stream buffer in an Image, and releasing that Image gives the buffer back to the stream.
 * Node objects only forward a name to their Camera, whose mutex_ guards the native handles, the
 * write record and the queued test images. Errors from Aravis are turned into Exception or
 * deliberately dropped.
 */
#include "keldo/ext/flir/spinnaker/api/spinnaker_api.h"

#include "keldo/ext/aravis/aravis_library.h"

#include <arv.h>

#include <atomic>
#include <utility>

namespace keldo::ext::flir::spinnaker::api
{

namespace
{

// How many buffers a camera acquires into.
constexpr int acquisition_buffers = 4;

// Takes the message out of the error, frees it and sets the caller's pointer to null. GLib calls
// expect a null error on entry, so this must run before the same variable is used again. Callers
// that ignore the result use it just to discard an error; with no error it returns the fallback.
std::string error_text(GError*& error, const std::string& fallback)
{
    std::string text = error && error->message ? error->message : fallback;
    if (error)
        g_error_free(error);
    error = nullptr;
    return text;
}

// The SDK's enumeration values of the nodes the plugin writes, by GenICam entry name.
const std::map<std::string, std::map<std::int64_t, std::string>>& enumeration_tables()
{
    // The number is only looked up here and the entry name is what goes to the camera, so the
    // device's own codes need not match: TriggerSource 1 is sent as Line0. A node without a table
    // cannot be set by number.
    static const std::map<std::string, std::map<std::int64_t, std::string>> tables{
        {"UserSetSelector", {{0, "Default"}, {1, "UserSet0"}, {2, "UserSet1"}}},
        {"TriggerMode", {{0, "Off"}, {1, "On"}}},
        {"TriggerSource",
         {{0, "Software"},
          {1, "Line0"},
          {2, "Line1"},
          {3, "Line2"},
          {4, "Line3"},
          {5, "UserOutput0"},
          {6, "UserOutput1"},
          {7, "UserOutput2"},
          {8, "UserOutput3"},
          {9, "Counter0Start"},
          {10, "Counter1Start"},
          {11, "Counter0End"},
          {12, "Counter1End"},
          {13, "LogicBlock0"},
          {14, "LogicBlock1"},
          {15, "Action0"}}},
        {"ChunkSelector", {{2, "FrameID"}, {11, "Timestamp"}}},
    };
    return tables;
}

std::mutex& hook_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// The reference may be used only under hook_mutex; code elsewhere goes through test_hook.
Test_hook& hook_state()
{
    static Test_hook hook;
    return hook;
}

std::atomic<int> systems_made{0};
std::atomic<int> systems_released{0};

} // namespace

void set_test_hook(Test_hook hook)
{
    const std::lock_guard<std::mutex> lock(hook_mutex());
    hook_state() = std::move(hook);
}

Test_hook test_hook()
{
    const std::lock_guard<std::mutex> lock(hook_mutex());
    // Returns a copy, so the caller can search it, and keep iterators into it, while another
    // thread sets a new hook.
    return hook_state();
}

Pixel_format pixel_format_of_name(const std::string& genicam_name)
{
    static const std::map<std::string, Pixel_format> table{
        {"Mono8", 0},     {"Mono16", 1},     {"RGB8Packed", 2},    {"RGB8", 2},          {"BayerGR8", 3},
        {"BayerRG8", 4},  {"BayerGB8", 5},   {"BayerBG8", 6},      {"BayerGR16", 7},     {"BayerRG16", 8},
        {"BayerGB16", 9}, {"BayerBG16", 10}, {"YUV411Packed", 16}, {"YUV422Packed", 17}, {"YUV444Packed", 18},
        {"BGR8", 27},     {"BGRa8", 28},
    };
    const auto found = table.find(genicam_name);
    return found == table.end() ? unknown_pixel_format : found->second;
}

Image::Image(Pixel_format format, std::int64_t width, std::int64_t height, Chunk_data chunk,
             std::int32_t status)
    : format_(format), width_(width), height_(height), chunk_(chunk), status_(status)
{
}

Image::~Image()
{
    release();
}

Image_ptr Image::make_test_image(Pixel_format format, std::int64_t width, std::int64_t height,
                                 std::vector<std::uint8_t> bytes, std::int64_t frame_id,
                                 std::int64_t timestamp, std::int32_t status)
{
    Image_ptr image(new Image(format, width, height, Chunk_data(frame_id, timestamp), status));
    image->bytes_ = std::move(bytes);
    // Taken after the move, so that it points into the image's own vector. No buffer or stream is
    // set, so release has nothing to hand back for such an image.
    image->data_ = image->bytes_.data();
    image->size_ = image->bytes_.size();
    return image;
}

bool Image::is_valid() const
{
    return valid_;
}

// Guards the getters: release drops the data, so reading afterwards throws instead of returning a
// stale pointer. A pointer obtained from get_data earlier is not covered and must not be used past
// release.
void Image::check_valid() const
{
    if (!valid_)
        throw Exception("The image was released.");
}

const Chunk_data& Image::get_chunk_data() const
{
    check_valid();
    return chunk_;
}

std::int64_t Image::get_width() const
{
    check_valid();
    return width_;
}

std::int64_t Image::get_height() const
{
    check_valid();
    return height_;
}

Pixel_format Image::get_pixel_format() const
{
    check_valid();
    return format_;
}

const void* Image::get_data() const
{
    check_valid();
    return data_;
}

std::size_t Image::get_image_size() const
{
    check_valid();
    return size_;
}

std::int32_t Image::get_image_status() const
{
    check_valid();
    return status_;
}

// Ends access to the pixels and gives the Aravis objects back. A second call does nothing, which
// lets the destructor run it after an explicit release. The buffer must be pushed before the
// stream is unreferenced, because the image may hold the last reference once acquisition has
// ended.
void Image::release()
{
    if (!valid_)
        return;
    valid_ = false;
    data_ = nullptr;
    size_ = 0;
    bytes_.clear();
    if (buffer_)
    {
        // The buffer goes back to the stream it came from for the next image.
        arv_stream_push_buffer(stream_, buffer_);
        buffer_ = nullptr;
    }
    if (stream_)
        g_object_unref(stream_);
    stream_ = nullptr;
}

// Each call looks the node up again by name, so a missing or read-only node is reported here and
// not when the Node was made. The Node refers to its Camera and must not outlive it.
void Node::set_enumeration_value(std::int64_t value, bool verify)
{
    camera_.set_enumeration(name_, value, verify);
}

void Node::set_boolean_value(bool value, bool verify)
{
    camera_.set_boolean(name_, value, verify);
}

void Node::execute(bool verify)
{
    camera_.execute(name_, verify);
}

std::string Node::value_text() const
{
    return camera_.read(name_);
}

// Aravis objects of an initialized camera. They are plain pointers with no destructor here, so
// deinit has to unreference them; the library handle is a member and is let go after that.
struct Camera::Native
{
    std::shared_ptr<aravis::Aravis_library> library;
    ArvCamera* camera = nullptr;
    ArvStream* stream = nullptr;
    ArvChunkParser* chunk_parser = nullptr;
    // GenICam pixel format codes by their names, read when acquisition begins.
    std::map<std::int64_t, std::string> pixel_format_names;
    // Values of the hook's enumeration nodes.
    std::map<std::string, std::string> extra_values;
    std::string serial;

    ArvGcFeatureNode* feature(const std::string& name) const
    {
        auto* node = arv_device_get_feature(arv_camera_get_device(camera), name.c_str());
        return node && ARV_IS_GC_FEATURE_NODE(node) ? ARV_GC_FEATURE_NODE(node) : nullptr;
    }

    // The node, available and writable, else Exception.
    ArvGcFeatureNode* writable(const std::string& name) const
    {
        auto* node = feature(name);
        if (!node)
            throw Exception("Node '" + name + "' does not exist on camera " + serial + ".");
        GError* error = nullptr;
        const bool available = arv_gc_feature_node_is_available(node, &error);
        if (error)
            throw Exception("Node '" + name + "': " + error_text(error, "not available"));
        const auto access = arv_gc_feature_node_get_actual_access_mode(node);
        // Write-only nodes pass too, so success here does not mean that the value can be read
        // back.
        if (!available || (access != ARV_GC_ACCESS_MODE_RW && access != ARV_GC_ACCESS_MODE_WO))
            throw Exception("Node '" + name + "' is not writable.");
        return node;
    }
};

Camera::Camera(std::string device_id, std::string serial, std::string model, std::string vendor)
    : device_id_(std::move(device_id)), serial_(std::move(serial)), model_(std::move(model)),
      vendor_(std::move(vendor))
{
}

Camera::~Camera()
{
    try
    {
        // A destructor that lets an exception out ends the process, so errors are swallowed here.
        deinit();
    }
    catch (const std::exception&)
    {
    }
}

std::string Camera::tl_device_value(const std::string& node) const
{
    if (node == "DeviceSerialNumber")
        return serial_;
    if (node == "DeviceID")
        return device_id_;
    if (node == "DeviceModelName")
        return model_;
    if (node == "DeviceVendorName")
        return vendor_;
    throw Exception("Node '" + node + "' does not exist in the device information.");
}

// Must be called with mutex_ held, and the reference is good only while the lock lasts, since
// deinit moves native_ away. mutex_ is not recursive, so code under it has to use this and not
// public methods that lock again.
Camera::Native& Camera::native() const
{
    if (!native_)
        throw Exception("Camera " + serial_ + " is not initialized.");
    return *native_;
}

void Camera::init()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (native_)
        return;
    const auto hook = test_hook();
    if (hook.refused_opens.count(serial_))
        throw Exception("Camera " + serial_ + " refused to open.");
    // Built in a local and moved to native_ as the last step, so a failed open leaves the camera
    // uninitialized and init can be tried again.
    auto native = std::make_unique<Native>();
    native->library = aravis::Aravis_library::acquire();
    native->serial = serial_;
    GError* error = nullptr;
    native->camera = aravis::open_camera(device_id_, &error);
    if (!native->camera)
        throw Exception("Camera " + serial_ + " could not be opened: " + error_text(error, "no device"));
    error_text(error, "");
    native->chunk_parser = arv_camera_create_chunk_parser(native->camera);
    native_ = std::move(native);
}

// Takes the native state out under the lock and shuts it down without it, so a slow stop does not
// block other callers, who already find the camera uninitialized. Errors of the stop are dropped,
// and an uninitialized camera just loses its queued test images. The write record stays.
void Camera::deinit()
{
    std::unique_ptr<Native> native;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        native = std::move(native_);
        test_images_.clear();
    }
    if (!native)
        return;
    if (native->stream)
    {
        GError* error = nullptr;
        arv_camera_stop_acquisition(native->camera, &error);
        error_text(error, "");
        g_object_unref(native->stream);
    }
    if (native->chunk_parser)
        g_object_unref(native->chunk_parser);
    g_object_unref(native->camera);
}

bool Camera::is_initialized() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return native_ != nullptr;
}

Node Camera::node(const std::string& name)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Called only for its check: asking an uninitialized camera for a node throws.
    native();
    return Node(*this, name);
}

void Camera::write(const std::string& node, const std::string& recorded, const std::function<void()>& action)
{
    // Recorded before the action runs, so refused writes are in the record too. Setting
    // TriggerMode to 1 adds TriggerMode=1, with the number and not the entry name. The caller
    // holds mutex_.
    written_.push_back(node + "=" + recorded);
    action();
}

void Camera::set_enumeration(const std::string& node, std::int64_t value, bool verify)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    auto& native = this->native();
    write(node, std::to_string(value),
          [&]
          {
              const auto hook = test_hook();
              const auto extra = hook.extra_enumerations.find(node);
              // The hook's table counts only when the camera lacks the node; a real node of the
              // same name is written through the built-in tables. hook is a local copy, which
              // keeps the iterator extra valid.
              const bool virtual_node = extra != hook.extra_enumerations.end() && !native.feature(node);
              const auto& tables = enumeration_tables();
              const auto table = virtual_node ? extra : tables.find(node);
              if (table == (virtual_node ? hook.extra_enumerations.end() : tables.end()))
                  throw Exception("Node '" + node + "' has no enumeration table.");
              // An unknown value is refused here, before the device is touched.
              const auto entry = table->second.find(value);
              if (entry == table->second.end())
                  throw Exception("Node '" + node + "' has no entry of value " + std::to_string(value) + ".");
              if (virtual_node)
              {
                  native.extra_values[node] = entry->second;
                  return;
              }
              auto* feature = native.writable(node);
              if (!ARV_IS_GC_ENUMERATION(feature))
                  throw Exception("Node '" + node + "' is not an enumeration.");
              GError* error = nullptr;
              arv_gc_enumeration_set_string_value(ARV_GC_ENUMERATION(feature), entry->second.c_str(), &error);
              if (error)
                  throw Exception("Node '" + node + "' refused '" + entry->second +
                                  "': " + error_text(error, ""));
              if (!verify)
                  return;
              // The check compares entry names: after writing 1 to TriggerMode the camera has to
              // answer On. A failed read-back counts as not verified.
              const char* now = arv_gc_enumeration_get_string_value(ARV_GC_ENUMERATION(feature), &error);
              if (error || !now || entry->second != now)
                  throw Exception("Node '" + node + "' did not verify: '" + entry->second +
                                  "' was written, '" + (now ? now : "") + "' read back. " +
                                  error_text(error, ""));
          });
}

void Camera::set_boolean(const std::string& node, bool value, bool verify)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    auto& native = this->native();
    write(node, value ? "true" : "false",
          [&]
          {
              auto* feature = native.writable(node);
              if (!ARV_IS_GC_BOOLEAN(feature))
                  throw Exception("Node '" + node + "' is not a boolean.");
              GError* error = nullptr;
              arv_gc_boolean_set_value(ARV_GC_BOOLEAN(feature), value, &error);
              if (error)
                  throw Exception("Node '" + node + "' refused the value: " + error_text(error, ""));
              if (verify && (arv_gc_boolean_get_value(ARV_GC_BOOLEAN(feature), &error) != 0) != value)
                  throw Exception("Node '" + node + "' did not verify. " + error_text(error, ""));
              error_text(error, "");
          });
}

void Camera::execute(const std::string& node, bool)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    auto& native = this->native();
    write(node, "execute",
          [&]
          {
              // A command known only to the hook succeeds without reaching the device, though
              // write has already recorded it.
              if (test_hook().extra_commands.count(node) && !native.feature(node))
                  return;
              auto* feature = native.writable(node);
              if (!ARV_IS_GC_COMMAND(feature))
                  throw Exception("Node '" + node + "' is not a command.");
              GError* error = nullptr;
              arv_gc_command_execute(ARV_GC_COMMAND(feature), &error);
              if (error)
                  throw Exception("Node '" + node + "' could not be executed: " + error_text(error, ""));
          });
}

std::string Camera::read(const std::string& node) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    auto& native = this->native();
    // Values written to hook nodes live only here. Such a node that was not yet written is not
    // found, and the lookup below then throws.
    const auto extra = native.extra_values.find(node);
    if (extra != native.extra_values.end())
        return extra->second;
    auto* feature = native.feature(node);
    if (!feature)
        throw Exception("Node '" + node + "' does not exist on camera " + serial_ + ".");
    GError* error = nullptr;
    std::string text;
    // Text differs from what was written by number: an enumeration gives its entry name, so
    // TriggerMode set to 1 reads as On.
    if (ARV_IS_GC_ENUMERATION(feature))
    {
        const char* value = arv_gc_enumeration_get_string_value(ARV_GC_ENUMERATION(feature), &error);
        text = value ? value : "";
    }
    else if (ARV_IS_GC_BOOLEAN(feature))
        text = arv_gc_boolean_get_value(ARV_GC_BOOLEAN(feature), &error) ? "true" : "false";
    else
    {
        const char* value = arv_gc_feature_node_get_value_as_string(feature, &error);
        text = value ? value : "";
    }
    if (error)
        throw Exception("Node '" + node + "' could not be read: " + error_text(error, ""));
    return text;
}

void Camera::begin_acquisition()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    auto& native = this->native();
    if (native.stream)
        throw Exception("Camera " + serial_ + " is already acquiring.");
    GError* error = nullptr;
    native.pixel_format_names.clear();
    guint count = 0;
    guint named = 0;
    // Codes and names come as two arrays matched by position, so the loop stops at the shorter
    // one. Errors here are dropped: the map then stays empty and images carry
    // unknown_pixel_format, but acquisition still starts.
    gint64* codes = arv_camera_dup_available_pixel_formats(native.camera, &count, &error);
    error_text(error, "");
    const char** names = arv_camera_dup_available_pixel_formats_as_strings(native.camera, &named, &error);
    error_text(error, "");
    for (guint i = 0; codes && names && i < count && i < named; ++i)
        if (names[i])
            native.pixel_format_names[codes[i]] = names[i];
    g_free(codes);
    // Frees only the array. Its strings belong to Aravis and were copied into the map above.
    g_free(names);

    const gint payload = arv_camera_get_payload(native.camera, &error);
    if (error)
        throw Exception("Camera " + serial_ + " has no payload size: " + error_text(error, ""));
    ArvStream* stream = arv_camera_create_stream(native.camera, nullptr, nullptr, &error);
    if (!stream)
        throw Exception("Camera " + serial_ + " could not open its stream: " + error_text(error, ""));
    // Queued before the start, so that the first frames find a place to go. The stream takes the
    // buffers over, and unreferencing it on failure frees them.
    for (int i = 0; i < acquisition_buffers; ++i)
        arv_stream_push_buffer(stream, arv_buffer_new(static_cast<std::size_t>(payload), nullptr));
    arv_camera_start_acquisition(native.camera, &error);
    if (error)
    {
        g_object_unref(stream);
        throw Exception("Camera " + serial_ + " could not begin acquisition: " + error_text(error, ""));
    }
    // Set only after a successful start, so a failure above leaves the camera not acquiring.
    native.stream = stream;
}

void Camera::end_acquisition()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    auto& native = this->native();
    if (!native.stream)
        throw Exception("Camera " + serial_ + " is not acquiring.");
    GError* error = nullptr;
    arv_camera_stop_acquisition(native.camera, &error);
    // The stream ends with its last holder: images not yet released keep it.
    g_object_unref(native.stream);
    // Cleared even when the stop failed, so after the exception below the camera counts as not
    // acquiring and can begin again.
    native.stream = nullptr;
    if (error)
        throw Exception("Camera " + serial_ + " could not end acquisition: " + error_text(error, ""));
}

Image_ptr Camera::get_next_image(std::uint64_t timeout_ms, std::uint64_t)
{
    ArvStream* stream = nullptr;
    ArvChunkParser* parser = nullptr;
    std::map<std::int64_t, std::string> names;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        auto& native = this->native();
        // Queued test images come first, in the order queued, ahead of the hook's failures and
        // without a running stream. The camera must still be initialized.
        if (!test_images_.empty())
        {
            auto image = std::move(test_images_.front());
            test_images_.pop_front();
            return image;
        }
        if (test_hook().failing_images.count(serial_))
            throw Exception("Camera " + serial_ + " failed to deliver an image.");
        if (!native.stream)
            throw Exception("Camera " + serial_ + " is not acquiring.");
        stream = native.stream;
        // Own references, taken under the lock: end_acquisition or deinit may drop theirs while
        // this call is waiting. The names are copied for the same reason, as begin_acquisition
        // clears the map.
        g_object_ref(stream);
        parser = native.chunk_parser;
        if (parser)
            g_object_ref(parser);
        names = native.pixel_format_names;
    }
    // The wait runs without the camera's own lock, so that end_acquisition
    // from another holder is not held up by it.
    ArvBuffer* buffer = arv_stream_timeout_pop_buffer(stream, timeout_ms * 1000);
    // Serves only the path without an image. On success the stream reference passes to the Image,
    // which drops it in release.
    const auto unref = [&]
    {
        if (parser)
            g_object_unref(parser);
        g_object_unref(stream);
    };
    if (!buffer)
    {
        unref();
        throw Exception("Camera " + serial_ + " gave no image within " + std::to_string(timeout_ms) + " ms.");
    }
    std::int64_t frame_id = static_cast<std::int64_t>(arv_buffer_get_frame_id(buffer));
    std::int64_t timestamp = static_cast<std::int64_t>(arv_buffer_get_timestamp(buffer));
    if (parser && arv_buffer_has_chunks(buffer))
    {
        // The chunks when the camera sends them, else the buffer's own values.
        GError* error = nullptr;
        // Frame id and timestamp are replaced independently, so a camera that sends only one of
        // the two chunks keeps the buffer's value for the other.
        const auto chunk_id = arv_chunk_parser_get_integer_value(parser, buffer, "ChunkFrameID", &error);
        if (!error)
            frame_id = chunk_id;
        error_text(error, "");
        const auto chunk_time = arv_chunk_parser_get_integer_value(parser, buffer, "ChunkTimestamp", &error);
        if (!error)
            timestamp = chunk_time;
        error_text(error, "");
    }
    // Goes from the device's code to its name and from there to the SDK value; a code missing from
    // the map, or a name missing from the table, ends as unknown_pixel_format.
    const auto name = names.find(arv_buffer_get_image_pixel_format(buffer));
    const Pixel_format format =
        name == names.end() ? unknown_pixel_format : pixel_format_of_name(name->second);
    // A damaged or partial frame is still delivered, marked incomplete, so callers have to look at
    // the status.
    Image_ptr image(new Image(format, arv_buffer_get_image_width(buffer), arv_buffer_get_image_height(buffer),
                              Chunk_data(frame_id, timestamp),
                              arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS
                                  ? image_status_complete
                                  : image_status_incomplete));
    std::size_t size = 0;
    image->data_ = arv_buffer_get_image_data(buffer, &size);
    image->size_ = size;
    // The buffer stays out of the stream until release. With four buffers in all, a caller holding
    // four images leaves none for new frames.
    image->buffer_ = buffer;
    image->stream_ = stream;
    if (parser)
        g_object_unref(parser);
    return image;
}

std::vector<std::string> Camera::written() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

void Camera::queue_test_image(Image_ptr image)
{
    // Works before init too, but deinit empties the queue.
    const std::lock_guard<std::mutex> lock(mutex_);
    test_images_.push_back(std::move(image));
}

Camera_ptr Camera_list::get_by_index(std::size_t index) const
{
    if (index >= cameras_.size())
        throw Exception("Camera index " + std::to_string(index) + " is outside the list.");
    return cameras_[index];
}

namespace
{

std::mutex& instance_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Weak, so the shared System ends with its last outside holder and not at process exit.
std::weak_ptr<System>& current_system()
{
    static std::weak_ptr<System> system;
    return system;
}

} // namespace

System::System() : library_(aravis::Aravis_library::acquire())
{
    ++systems_made;
}

System::~System()
{
    release_instance();
}

System_ptr System::get_instance()
{
    const std::lock_guard<std::mutex> lock(instance_mutex());
    if (auto system = current_system().lock())
    {
        const std::lock_guard<std::mutex> released(system->mutex_);
        // A System that was released but is still held by someone is not handed out again; a new
        // one takes its place. The local pointer may then be the last holder, and the destructor
        // runs with instance_mutex held, so release_instance must not lock that mutex.
        if (!system->released_)
            return system;
    }
    System_ptr system(new System());
    current_system() = system;
    return system;
}

// Runs once, from the caller or the destructor, and counts once in systems_released. cameras_
// holds weak pointers, so clearing it leaves cameras held elsewhere alive, and an initialized one
// has a library handle of its own.
void System::release_instance()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (released_)
        return;
    released_ = true;
    cameras_.clear();
    library_.reset();
    ++systems_released;
}

int System::instances_made()
{
    return systems_made;
}

int System::instances_released()
{
    return systems_released;
}

Camera_list System::get_cameras(bool, bool update_cameras)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (released_)
        throw Exception("The system was released.");
    // The Aravis device list belongs to the whole process. The lock covers the update and the
    // reads, because the strings it returns are only good until the list changes; Camera copies
    // them.
    const std::lock_guard<std::mutex> list_lock(keldo::ext::aravis::device_list_mutex());
    if (update_cameras)
        arv_update_device_list();
    std::vector<Camera_ptr> cameras;
    const unsigned count = arv_get_n_devices();
    for (unsigned i = 0; i < count; ++i)
    {
        const char* id = arv_get_device_id(i);
        if (!id)
            continue;
        const char* serial = arv_get_device_serial_nbr(i);
        const char* model = arv_get_device_model(i);
        const char* vendor = arv_get_device_vendor(i);
        auto& known = cameras_[id];
        auto camera = known.lock();
        // While someone still holds a device's Camera, the same object is returned, so its
        // initialized state is shared between lists. If another serial number now appears under
        // the id, a new Camera replaces the entry, and holders of the old one keep it.
        if (!camera || camera->serial_ != (serial ? serial : ""))
        {
            camera.reset(new Camera(id, serial ? serial : "", model ? model : "", vendor ? vendor : ""));
            known = camera;
        }
        cameras.push_back(std::move(camera));
    }
    return Camera_list(std::move(cameras));
}

} // namespace keldo::ext::flir::spinnaker::api
