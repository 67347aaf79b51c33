/*
 * Simulates FlyCapture cameras from a JSON bus file and records the writes made to them. Bus
 * queries and connect parse the file afresh, and connect moves the matching entry into the Camera,
 * which then works on that private state. A started capture runs capture_loop on a thread of its
 * own, which builds synthetic images at the configured rate and hands them to the callback. mutex_
 * guards the connected camera and capture_mutex_ the run flag, and no method holds both at once.
 * The write log is shared by the whole process and has its own mutex, taken while mutex_ is held.
 */
#include "keldo/ext/flir/flycapture/api/flycapture_api.h"

#include "keldo/util/file_bytes.h"
#include "keldo/util/json_text.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace keldo::ext::flir::flycapture::api
{

struct Simulated_frame
{
    bool null_image = false;
    std::optional<std::uint32_t> width;
};

// State of one bus entry, and of a connected camera once connect has moved it into camera_. The
// capture thread reads it too, so from then on access needs the owning Camera's mutex_.
struct Simulated_camera
{
    std::uint32_t serial_number = 0;
    std::uint32_t pixel_format = pixel::raw8;
    Bayer_tile_format tile = 1;
    std::uint32_t width = 64;
    std::uint32_t height = 48;
    double rate = 30.0;
    bool timestamp_available = true;
    bool timestamp_on = false;
    unsigned int memory_channels = 0;
    // Keyed by property type; a type without an entry reads as not present and refuses writes with
    // not_found. The pair keeps the changing value beside its range information, which
    // set_property leaves alone.
    std::map<std::uint32_t, std::pair<Property, Property_info>> properties;
    std::set<std::string> failures;
    std::map<std::uint64_t, Simulated_frame> frames;

    bool fails(const std::string& call) const { return failures.count(call) != 0; }
};

namespace
{

using keldo::util::json_number;
using nlohmann::json;

// Guards log_lines. Methods that log already hold their camera's mutex_, so code holding log_mutex
// must not call into a Camera.
std::mutex log_mutex;
std::vector<std::string>& log_lines()
{
    static std::vector<std::string> lines;
    return lines;
}

void append_log(std::uint32_t serial, const std::string& text)
{
    const std::lock_guard<std::mutex> lock(log_mutex);
    log_lines().push_back(std::to_string(serial) + " " + text);
}

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string number(float value)
{
    // Default stream formatting drops trailing zeros, so 1.0 is logged as 1, where std::to_string
    // would write 1.000000.
    std::ostringstream out;
    out << value;
    return out.str();
}

std::vector<Simulated_camera> read_bus_file();

// The cameras of the bus file; an unreadable file, or one whose values have
// the wrong types, is an empty bus.
std::vector<Simulated_camera> read_bus()
{
    try
    {
        return read_bus_file();
    }
    catch (const json::exception&)
    {
        return {};
    }
    catch (const keldo::util::Json_refused&)
    {
        return {};
    }
}

std::vector<Simulated_camera> read_bus_file()
{
    std::vector<Simulated_camera> cameras;
    const char* path = std::getenv(simulated_bus_variable());
    if (!path || !*path)
        return cameras;
    // No bus at all when the named file is no regular file within the bound.
    const auto read = keldo::util::read_file(path);
    if (read.failure)
        return cameras;
    const std::string& text = read.bytes;
    json root;
    try
    {
        root = keldo::util::read_json_value_or_discarded(text);
    }
    catch (const keldo::util::Json_refused&)
    {
        return cameras;
    }
    if (!root.is_object() || !root.contains("cameras") || !root["cameras"].is_array())
        return cameras;
    for (const auto& entry : root["cameras"])
    {
        if (!entry.is_object())
            continue;
        Simulated_camera camera;
        camera.serial_number = json_number(entry, "serial", 0U);
        camera.pixel_format = json_number(entry, "pixel_format", pixel::raw8);
        camera.tile = json_number(entry, "bayer_tile", 1U);
        camera.width = json_number(entry, "width", 64U);
        camera.height = json_number(entry, "height", 48U);
        camera.rate = json_number(entry, "rate", 30.0);
        // value() gives the default for a missing key but throws for a key of the wrong type, and
        // read_bus then drops the cameras already read as well.
        camera.timestamp_available = entry.value("embedded_timestamp", true);
        camera.memory_channels = json_number(entry, "memory_channels", 0U);
        if (entry.contains("properties") && entry["properties"].is_array())
            for (const auto& p : entry["properties"])
            {
                Property property;
                Property_info info;
                property.type = info.type = json_number(p, "type", 0U);
                property.present = info.present = true;
                info.abs_val_supported = p.value("abs", true);
                property.abs_control = info.abs_val_supported;
                info.min = json_number(p, "min", 0U);
                info.max = json_number(p, "max", 4095U);
                info.abs_min = json_number(p, "abs_min", 0.0F);
                info.abs_max = json_number(p, "abs_max", 100.0F);
                property.value_a = json_number(p, "value_a", 0U);
                property.value_b = json_number(p, "value_b", 0U);
                property.abs_value = json_number(p, "abs_value", 0.0F);
                property.on_off = p.value("on_off", false);
                property.auto_manual_mode = p.value("auto", false);
                camera.properties[property.type] = {property, info};
            }
        if (entry.contains("fail") && entry["fail"].is_array())
            for (const auto& call : entry["fail"])
                if (call.is_string())
                    camera.failures.insert(call.get<std::string>());
        if (entry.contains("frames") && entry["frames"].is_array())
            for (const auto& f : entry["frames"])
            {
                Simulated_frame frame;
                // An entry that is no object makes value() throw and so empties the bus, unlike a
                // camera entry of that kind, which is skipped.
                frame.null_image = f.value("null", false);
                if (f.contains("width"))
                    frame.width = json_number<std::uint32_t>(f["width"]);
                camera.frames[json_number(f, "index", std::uint64_t{0})] = frame;
            }
        cameras.push_back(std::move(camera));
    }
    return cameras;
}

// Sizes the synthetic image data: a 64 by 48 raw8 image takes 3072 bytes, a raw16 one 6144.
// Formats without a case here, among them mono8, count as one byte.
std::size_t bytes_per_pixel(std::uint32_t format)
{
    switch (format)
    {
    case pixel::raw16:
    case pixel::mono16:
    case 0x100000:
    case 0x1000000:
    case pixel::yuv422:
        return 2;
    case pixel::rgb8:
    case 0x80000008:
    case 0x10000000:
        return 3;
    default:
        return 1;
    }
}

} // namespace

Image::Image(std::uint32_t pixel_format, Bayer_tile_format tile, std::uint32_t cols, std::uint32_t rows,
             std::vector<unsigned char> data, Image_metadata metadata)
    : pixel_format_(pixel_format), tile_(tile), cols_(cols), rows_(rows), data_(std::move(data)),
      metadata_(metadata)
{
}

const char* simulated_bus_variable()
{
    return "KELDO_FLYCAPTURE_SIM_BUS";
}

std::vector<std::string> write_log()
{
    const std::lock_guard<std::mutex> lock(log_mutex);
    return log_lines();
}

void clear_write_log()
{
    const std::lock_guard<std::mutex> lock(log_mutex);
    log_lines().clear();
}

Error Bus_manager::get_num_of_cameras(unsigned int& count) const
{
    count = static_cast<unsigned int>(read_bus().size());
    return Error::ok;
}

Error Bus_manager::get_camera_serial_number_from_index(unsigned int index, std::uint32_t& serial_number) const
{
    const auto cameras = read_bus();
    if (index >= cameras.size())
        return Error::invalid_argument;
    serial_number = cameras[index].serial_number;
    return Error::ok;
}

Error Bus_manager::get_camera_from_serial_number(std::uint32_t serial_number, Camera_id& id) const
{
    // The first match wins when a serial number is listed twice, as in connect.
    for (const auto& camera : read_bus())
        if (camera.serial_number == serial_number)
        {
            id.serial_number = serial_number;
            return Error::ok;
        }
    return Error::not_found;
}

// Defined here, where Simulated_camera is complete: the header only declares it, and the
// unique_ptr member needs the full type to destroy it.
Camera::Camera() = default;

Camera::~Camera()
{
    end_capture();
}

// Takes a snapshot of the entry, so later edits of the bus file do not reach a connected camera.
// Connecting again puts property values back to those of the file; a failed connect leaves the
// present connection as it was.
Error Camera::connect(const Camera_id& id)
{
    for (auto& camera : read_bus())
        if (camera.serial_number == id.serial_number)
        {
            if (camera.fails("connect"))
                return Error::failed;
            const std::lock_guard<std::mutex> lock(mutex_);
            camera_ = std::make_unique<Simulated_camera>(std::move(camera));
            return Error::ok;
        }
    return Error::not_found;
}

Error Camera::disconnect()
{
    // Must come before mutex_ is taken: capture_loop locks mutex_ for each frame, so joining its
    // thread with the lock held could deadlock.
    end_capture();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!camera_)
        return Error::not_connected;
    camera_.reset();
    return Error::ok;
}

bool Camera::is_connected() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return camera_ != nullptr;
}

// The callback runs on the capture thread with neither mutex held, so it can call the camera's own
// methods. callback_data is passed through as it is and must stay valid until that thread has
// ended.
Error Camera::start_capture(Image_event callback, const void* callback_data)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!camera_)
            return Error::not_connected;
        if (camera_->fails("start_capture"))
            return Error::failed;
    }
    const std::lock_guard<std::mutex> lock(capture_mutex_);
    if (capturing_)
        return Error::failed;
    capturing_ = true;
    // The new thread needs capture_mutex_ before its first frame, so capture_thread_ is assigned
    // by the time a callback runs and end_capture can compare thread ids there.
    capture_thread_ = std::thread([this, callback, callback_data] { capture_loop(callback, callback_data); });
    return Error::ok;
}

Error Camera::stop_capture()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!camera_)
            return Error::not_connected;
        if (camera_->fails("stop_capture"))
            return Error::failed;
    }
    {
        const std::lock_guard<std::mutex> lock(capture_mutex_);
        if (!capturing_)
            return Error::failed;
    }
    end_capture();
    return Error::ok;
}

void Camera::end_capture()
{
    {
        const std::lock_guard<std::mutex> lock(capture_mutex_);
        // Changed under the mutex of the wait; otherwise the loop could test the flag, miss the
        // notification and sleep on until its next frame is due.
        capturing_ = false;
    }
    capture_wake_.notify_all();
    // Within the callback the caller is the capture thread, which cannot join itself. The call
    // then returns at once, the loop ends at its next wait, and the handle stays joinable until a
    // later call from another thread.
    if (capture_thread_.joinable() && capture_thread_.get_id() != std::this_thread::get_id())
        capture_thread_.join();
}

void Camera::capture_loop(Image_event callback, const void* callback_data)
{
    using clock = std::chrono::steady_clock;
    const auto begun = clock::now();
    // Copied once, so that connect or disconnect can replace camera_ while the loop runs. Only the
    // timestamp switch is read again for each frame.
    std::uint32_t pixel_format = 0;
    Bayer_tile_format tile = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double rate = 30.0;
    std::map<std::uint64_t, Simulated_frame> frames;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!camera_)
            return;
        pixel_format = camera_->pixel_format;
        tile = camera_->tile;
        width = camera_->width;
        height = camera_->height;
        // A rate of zero or below would spoil the division for the period, so it becomes 30.
        rate = camera_->rate > 0 ? camera_->rate : 30.0;
        frames = camera_->frames;
    }
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / rate));
    for (std::uint64_t index = 0;; ++index)
    {
        {
            std::unique_lock<std::mutex> lock(capture_mutex_);
            // Deadlines count from the start and not from the last frame, so delays do not add up:
            // at 30 per second, index 0 is due after about 33.3 ms and index 29 after 1 s. After a
            // slow callback, overdue frames follow without a wait. The result is true once
            // capturing_ is cleared, which ends the thread.
            if (capture_wake_.wait_until(lock, begun + period * static_cast<long>(index + 1),
                                         [this] { return !capturing_; }))
                return;
        }
        bool timestamp_on = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            timestamp_on = camera_ && camera_->timestamp_on;
        }
        const auto found = frames.find(index);
        if (found != frames.end() && found->second.null_image)
        {
            // The index still advances, so the frame counter of the next image shows the gap.
            callback(nullptr, callback_data);
            continue;
        }
        std::vector<unsigned char> data(static_cast<std::size_t>(width) * height * bytes_per_pixel(pixel_format));
        // The pattern shifts by one per frame: frame 2 starts with 2, 3, 4, and values wrap to 0
        // after 255.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>((i + index) & 0xFF);
        // The camera's cycle time: seconds (7 bits), 8 kHz cycles (13 bits),
        // offset in 1/3072 of a cycle (12 bits).
        const auto elapsed = std::chrono::duration<double>(clock::now() - begun).count();
        const auto seconds = static_cast<std::uint32_t>(elapsed) % 128;
        const auto cycles = static_cast<std::uint32_t>((elapsed - static_cast<std::uint32_t>(elapsed)) * 8000) % 8000;
        // At 1.5 s elapsed, seconds is 1 and cycles is 4000, which gives 0x2FA0000. The 12 offset
        // bits stay 0, and seconds start again from 0 at 128.
        const std::uint32_t word = seconds << 25 | cycles << 12;
        // Overwrites the first four bytes of the pattern, most significant byte first: 0x2FA0000
        // becomes 02 FA 00 00.
        if (timestamp_on && data.size() >= 4)
            for (int i = 0; i < 4; ++i)
                data[static_cast<std::size_t>(i)] = static_cast<unsigned char>(word >> (24 - 8 * i));
        Image_metadata metadata;
        metadata.embedded_timestamp = timestamp_on ? word : 0;
        metadata.embedded_frame_counter = static_cast<std::uint32_t>(index);
        // Only the reported width changes; the data keeps the size of the configured one.
        const std::uint32_t cols = found != frames.end() && found->second.width ? *found->second.width : width;
        Image image(pixel_format, tile, cols, height, std::move(data), metadata);
        callback(&image, callback_data);
    }
}

Error Camera::get_property(Property& property) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!camera_)
        return Error::not_connected;
    const auto found = camera_->properties.find(property.type);
    if (found == camera_->properties.end())
    {
        // Absence is an answer and not an error: the call returns ok, and the other fields stay as
        // the caller passed them.
        property.present = false;
        return Error::ok;
    }
    property = found->second.first;
    return Error::ok;
}

Error Camera::set_property(const Property& property, bool)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!camera_)
        return Error::not_connected;
    std::ostringstream line;
    line << "set_property type=" << property.type << " present=" << property.present
         << " abs_control=" << property.abs_control << " one_push=" << property.one_push
         << " on_off=" << property.on_off << " auto=" << property.auto_manual_mode
         << " value_a=" << property.value_a << " value_b=" << property.value_b
         << " abs_value=" << number(property.abs_value);
    // Logged before the failure checks, so refused writes appear in the log too.
    append_log(camera_->serial_number, line.str());
    if (camera_->fails("set_property") || camera_->fails("set_property:" + std::to_string(property.type)))
        return Error::failed;
    const auto found = camera_->properties.find(property.type);
    if (found == camera_->properties.end())
        return Error::not_found;
    // present and one_push are logged above but not stored, so a later get_property does not
    // reflect what was written to them.
    auto& stored = found->second.first;
    stored.on_off = property.on_off;
    stored.auto_manual_mode = property.auto_manual_mode;
    stored.abs_control = property.abs_control;
    stored.value_a = property.value_a;
    stored.value_b = property.value_b;
    stored.abs_value = property.abs_value;
    return Error::ok;
}

Error Camera::get_property_info(Property_info& info) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!camera_)
        return Error::not_connected;
    const auto found = camera_->properties.find(info.type);
    if (found == camera_->properties.end())
    {
        info.present = false;
        return Error::ok;
    }
    info = found->second.second;
    return Error::ok;
}

Error Camera::set_trigger_mode(const Trigger_mode& mode, bool)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!camera_)
        return Error::not_connected;
    std::ostringstream line;
    line << "set_trigger_mode on_off=" << mode.on_off << " polarity=" << mode.polarity
         << " source=" << mode.source << " mode=" << mode.mode << " parameter=" << mode.parameter;
    append_log(camera_->serial_number, line.str());
    // The mode is not kept in the camera state; the log line is the only trace of the call.
    return camera_->fails("set_trigger_mode") ? Error::failed : Error::ok;
}

Error Camera::get_memory_channel_info(unsigned int& channels) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!camera_)
        return Error::not_connected;
    if (camera_->fails("get_memory_channel_info"))
        return Error::failed;
    channels = camera_->memory_channels;
    return Error::ok;
}

Error Camera::restore_from_memory_channel(unsigned int channel)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!camera_)
        return Error::not_connected;
    append_log(camera_->serial_number, "restore_from_memory_channel channel=" + std::to_string(channel));
    return camera_->fails("restore_from_memory_channel") ? Error::failed : Error::ok;
}

Error Camera::get_embedded_image_info(Embedded_image_info& info) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!camera_)
        return Error::not_connected;
    info.timestamp.available = camera_->timestamp_available;
    info.timestamp.on_off = camera_->timestamp_on;
    info.frame_counter.available = true;
    return Error::ok;
}

Error Camera::set_embedded_image_info(const Embedded_image_info& info)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!camera_)
        return Error::not_connected;
    append_log(camera_->serial_number, std::string("set_embedded_image_info timestamp=") +
                                           (info.timestamp.on_off ? "1" : "0"));
    if (camera_->fails("set_embedded_image_info"))
        return Error::failed;
    // Asking for a timestamp the camera lacks returns ok and leaves it off, so the outcome has to
    // be read with get_embedded_image_info. A running capture picks the change up at a following
    // frame.
    camera_->timestamp_on = camera_->timestamp_available && info.timestamp.on_off;
    return Error::ok;
}

Error Camera::write_register(std::uint32_t address, std::uint32_t value, bool)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!camera_)
        return Error::not_connected;
    append_log(camera_->serial_number, "write_register address=" + hex(address) + " value=" + hex(value));
    return camera_->fails("write_register") ? Error::failed : Error::ok;
}

} // namespace keldo::ext::flir::flycapture::api
