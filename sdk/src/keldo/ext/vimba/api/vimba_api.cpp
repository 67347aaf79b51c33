#include "keldo/ext/vimba/api/vimba_api.h"

#include "keldo/ext/aravis/aravis_device.h"
#include "keldo/ext/aravis/aravis_library.h"
#include "keldo/ext/aravis/genicam_feature.h"
#include "keldo/util/file_bytes.h"
#include "keldo/util/regular_file.h"
#include "keldo/util/xml_depth.h"

#include <arv.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <variant>

namespace keldo::ext::vimba::api
{

namespace
{

void clear(GError*& error)
{
    if (error)
        g_error_free(error);
    error = nullptr;
}

// Kinds whose value a settings file keeps: boolean, float, string, enumeration, integer.
bool kept_in_settings(const aravis::Genicam_feature& feature)
{
    if (std::holds_alternative<aravis::No_value>(feature.value) ||
        std::holds_alternative<aravis::Category_value>(feature.value) ||
        std::holds_alternative<aravis::Command_value>(feature.value) || !feature.feature_node)
        return false;
    return arv_gc_feature_node_get_actual_access_mode(feature.feature_node) == ARV_GC_ACCESS_MODE_RW;
}

} // namespace

Frame_observer::~Frame_observer() = default;

Frame::Frame(std::uint32_t buffer_size) : buffer_(buffer_size) {}

Frame::~Frame()
{
    if (native_)
        g_object_unref(static_cast<ArvBuffer*>(native_));
}

Error Frame::register_observer(Frame_observer_ptr observer)
{
    if (!observer)
        return errors::bad_parameter;
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
    return errors::success;
}

Frame_observer_ptr Frame::observer() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return observer_;
}

Error Frame::get_receive_status(std::int32_t& status) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    status = status_;
    return errors::success;
}

Error Frame::get_timestamp(std::uint64_t& timestamp) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    timestamp = timestamp_;
    return errors::success;
}

Error Frame::get_image(const std::uint8_t*& image) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    image = buffer_.data();
    return errors::success;
}

Error Frame::get_image_size(std::uint32_t& size) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    size = image_size_;
    return errors::success;
}

Error Frame::get_width(std::uint32_t& width) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    width = width_;
    return errors::success;
}

Error Frame::get_height(std::uint32_t& height) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    height = height_;
    return errors::success;
}

Error Frame::get_pixel_format(Pixel_format& format) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    format = format_;
    return errors::success;
}

Error Frame::get_frame_id(std::uint64_t& id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    id = id_;
    return errors::success;
}

void Frame::fill(std::int32_t status, std::uint64_t timestamp, std::uint32_t width, std::uint32_t height,
                 Pixel_format format, std::uint64_t id, const std::uint8_t* bytes, std::size_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An image larger than the buffer is cut to the buffer, as a camera's would be.
    const auto kept = std::min(size, buffer_.size());
    if (bytes && kept > 0)
        std::memcpy(buffer_.data(), bytes, kept);
    image_size_ = static_cast<std::uint32_t>(kept);
    status_ = status;
    timestamp_ = timestamp;
    width_ = width;
    height_ = height;
    format_ = format;
    id_ = id;
}

Error Feature::get_value(std::int64_t& value) const
{
    return camera_->native_ ? camera_->feature_value(name_, value) : errors::device_not_open;
}

Error Feature::run_command()
{
    return camera_->native_ ? camera_->run_command(name_) : errors::device_not_open;
}

struct Camera::Native
{
    std::shared_ptr<aravis::Aravis_library> library;
    ArvCamera* camera = nullptr;
    ArvStream* stream = nullptr;
    gulong handler = 0;
};

Camera::Camera(std::string device_id, std::string name, std::string serial)
    : device_id_(std::move(device_id)), name_(std::move(name)), serial_(std::move(serial))
{
}

Camera::~Camera()
{
    end_capture();
    close();
}

Error Camera::open()
{
    auto native = std::make_unique<Native>();
    native->library = aravis::Aravis_library::acquire();
    GError* error = nullptr;
    native->camera = aravis::open_camera(device_id_, &error);
    clear(error);
    if (!native->camera)
        return errors::not_found;
    std::lock_guard<std::mutex> lock(mutex_);
    native_ = std::move(native);
    return errors::success;
}

Error Camera::close()
{
    std::unique_ptr<Native> native;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (capturing_)
            return errors::invalid_call;
        native = std::move(native_);
    }
    if (!native)
        return errors::device_not_open;
    g_object_unref(native->camera);
    return errors::success;
}

Error Camera::get_name(std::string& name) const
{
    name = name_;
    return errors::success;
}

Error Camera::get_serial_number(std::string& serial) const
{
    serial = serial_;
    return errors::success;
}

Error Camera::get_feature_by_name(const std::string& name, Feature_ptr& feature)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!native_)
        return errors::device_not_open;
    if (!arv_device_get_feature(arv_camera_get_device(native_->camera), name.c_str()))
        return errors::not_found;
    feature.reset(new Feature(shared_from_this(), name));
    return errors::success;
}

Error Camera::feature_value(const std::string& name, std::int64_t& value) const
{
    GError* error = nullptr;
    value =
        arv_device_get_integer_feature_value(arv_camera_get_device(native_->camera), name.c_str(), &error);
    const bool failed = error != nullptr;
    clear(error);
    return failed ? errors::wrong_type : errors::success;
}

Error Camera::run_command(const std::string& name)
{
    GError* error = nullptr;
    arv_device_execute_command(arv_camera_get_device(native_->camera), name.c_str(), &error);
    const bool failed = error != nullptr;
    clear(error);
    return failed ? errors::wrong_type : errors::success;
}

Error Camera::announce_frame(const Frame_ptr& frame)
{
    if (!frame)
        return errors::bad_parameter;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!native_)
        return errors::device_not_open;
    if (!frame->native_)
        frame->native_ = arv_buffer_new(frame->buffer_.size(), nullptr);
    announced_.push_back(frame);
    return errors::success;
}

Error Camera::start_capture()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!native_)
        return errors::device_not_open;
    if (capturing_)
        return errors::invalid_call;
    GError* error = nullptr;
    native_->stream = arv_camera_create_stream(native_->camera, nullptr, nullptr, &error);
    // Another controller has the camera: this open has no access to capture.
    const bool in_use =
        error && error->domain == ARV_DEVICE_ERROR && error->code == ARV_DEVICE_ERROR_NOT_CONTROLLER;
    clear(error);
    if (!native_->stream)
        return in_use ? errors::invalid_access : errors::resources;
    native_->handler =
        g_signal_connect(native_->stream, "new-buffer", G_CALLBACK(&Camera::on_new_buffer), this);
    arv_stream_set_emit_signals(native_->stream, TRUE);
    capturing_ = true;
    return errors::success;
}

Error Camera::queue_frame(const Frame_ptr& frame)
{
    if (!frame)
        return errors::bad_parameter;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(announced_.begin(), announced_.end(), frame) == announced_.end())
        return errors::invalid_value;
    if (!capturing_)
        return errors::invalid_call;
    if (std::find(queued_.begin(), queued_.end(), frame) != queued_.end())
        return errors::success;
    queued_.push_back(frame);
    auto* buffer = static_cast<ArvBuffer*>(frame->native_);
    g_object_ref(buffer);
    arv_stream_push_buffer(native_->stream, buffer);
    return errors::success;
}

void Camera::on_new_buffer(void* stream, void* self)
{
    auto* camera = static_cast<Camera*>(self);
    ArvBuffer* buffer = arv_stream_try_pop_buffer(static_cast<ArvStream*>(stream));
    if (!buffer)
        return;
    Frame_ptr frame;
    {
        std::lock_guard<std::mutex> lock(camera->mutex_);
        const auto found = std::find_if(camera->queued_.begin(), camera->queued_.end(),
                                        [&](const Frame_ptr& f) { return f->native_ == buffer; });
        if (found != camera->queued_.end())
        {
            frame = *found;
            camera->queued_.erase(found);
        }
    }
    if (frame)
    {
        size_t size = 0;
        const auto* data = static_cast<const std::uint8_t*>(arv_buffer_get_data(buffer, &size));
        frame->fill(arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS ? frame_status_complete
                                                                               : frame_status_incomplete,
                    arv_buffer_get_timestamp(buffer),
                    static_cast<std::uint32_t>(arv_buffer_get_image_width(buffer)),
                    static_cast<std::uint32_t>(arv_buffer_get_image_height(buffer)),
                    arv_buffer_get_image_pixel_format(buffer), arv_buffer_get_frame_id(buffer), data, size);
    }
    // The stream's own reference; the frame keeps its own.
    g_object_unref(buffer);
    if (frame)
        camera->deliver(frame);
}

void Camera::deliver(const Frame_ptr& frame)
{
    if (const auto observer = frame->observer())
        observer->frame_received(frame);
}

Error Camera::deliver_test_frame(Pixel_format format, std::uint32_t width, std::uint32_t height)
{
    Frame_ptr frame;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queued_.empty())
            return errors::not_found;
        frame = queued_.front();
        queued_.erase(queued_.begin());
    }
    static std::uint64_t next_id = 0;
    const std::vector<std::uint8_t> bytes(std::min<std::size_t>(frame->buffer_.size(), 64), 0x5a);
    frame->fill(frame_status_complete, 1000000, width, height, format, ++next_id, bytes.data(), bytes.size());
    deliver(frame);
    return errors::success;
}

Error Camera::end_capture()
{
    ArvStream* stream = nullptr;
    gulong handler = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!capturing_ || !native_)
            return errors::success;
        stream = native_->stream;
        handler = native_->handler;
        native_->stream = nullptr;
        capturing_ = false;
    }
    arv_stream_set_emit_signals(stream, FALSE);
    g_signal_handler_disconnect(stream, handler);
    // Ends the stream thread; a frame in delivery finishes first.
    g_object_unref(stream);
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.clear();
    return errors::success;
}

Error Camera::flush_queue()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (capturing_)
        return errors::success;
    queued_.clear();
    return errors::success;
}

Error Camera::revoke_all_frames()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (capturing_)
        return errors::invalid_call;
    announced_.clear();
    queued_.clear();
    return errors::success;
}

Error Camera::save_camera_settings(const std::string& path) const
{
    if (path.empty())
        return errors::bad_parameter;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!native_)
        return errors::device_not_open;
    aravis::Aravis_device device(native_->camera);
    boost::property_tree::ptree document;
    auto& settings = document.add("CameraSettings", "");
    settings.put("<xmlattr>.Serial", serial_);
    for (const auto& feature : device.features())
        if (kept_in_settings(feature))
        {
            auto& entry = settings.add("Feature", aravis::feature_value_text(feature));
            entry.put("<xmlattr>.Name", feature.name);
        }
    keldo::util::Regular_file_stream file(path, std::ios::out | std::ios::trunc);
    if (!file)
        return errors::io;
    boost::property_tree::write_xml(file, document,
                                    boost::property_tree::xml_writer_make_settings<std::string>(' ', 2));
    return file ? errors::success : errors::io;
}

Error read_camera_settings(std::istream& in, Camera_settings& settings)
{
    // The file may come from anywhere: its nesting is bounded before the
    // recursive XML reader sees it.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!util::xml_depth_within(text))
        return errors::bad_parameter;
    boost::property_tree::ptree document;
    try
    {
        std::istringstream xml(text);
        boost::property_tree::read_xml(xml, document);
    }
    catch (const std::exception&)
    {
        return errors::bad_parameter;
    }
    const auto root = document.get_child_optional("CameraSettings");
    if (!root)
        return errors::bad_parameter;
    settings.clear();
    for (const auto& [key, entry] : *root)
    {
        if (key != "Feature")
            continue;
        if (const auto name = entry.get_optional<std::string>("<xmlattr>.Name"))
            settings.emplace_back(*name, entry.get_value<std::string>());
    }
    return errors::success;
}

Error Camera::load_camera_settings(const std::string& path)
{
    if (path.empty())
        return errors::bad_parameter;
    Camera_settings settings;
    {
        const auto file = util::read_file(path, camera_settings_size_bound);
        if (file.failure)
            return errors::io;
        std::istringstream text(file.bytes);
        if (const Error read = read_camera_settings(text, settings); read != errors::success)
            return read;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!native_)
        return errors::device_not_open;
    aravis::Aravis_device device(native_->camera);
    std::map<std::string, std::string> current;
    for (const auto& feature : device.features())
        if (kept_in_settings(feature))
            current.emplace(feature.name, aravis::feature_value_text(feature));
    Error result = errors::success;
    bool refused = false;
    const boost::signals2::scoped_connection watch =
        device.error_signal().connect([&refused](std::string&) { refused = true; });
    for (const auto& [name, value] : settings)
    {
        // A value the camera holds already is not written again.
        if (current[name] == value)
            continue;
        // A value the camera refuses leaves the others to be written.
        if (!device.set_feature_value(name, value) || refused)
            result = errors::invalid_value;
        refused = false;
    }
    return result;
}

Vimba_system& Vimba_system::get_instance()
{
    static Vimba_system system;
    return system;
}

Error Vimba_system::startup()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++startups_;
    library_ = aravis::Aravis_library::acquire();
    return errors::success;
}

Error Vimba_system::shutdown()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++shutdowns_;
    library_.reset();
    return errors::success;
}

int Vimba_system::startups() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return startups_;
}

int Vimba_system::shutdowns() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return shutdowns_;
}

Error Vimba_system::get_cameras(Camera_list& cameras)
{
    return list_cameras(cameras, true);
}

Error Vimba_system::list_cameras(Camera_list& cameras, bool update)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!library_)
        return errors::api_not_started;
    cameras.clear();
    const std::lock_guard<std::mutex> list_lock(keldo::ext::aravis::device_list_mutex());
    if (update)
        arv_update_device_list();
    const unsigned count = arv_get_n_devices();
    for (unsigned i = 0; i < count; ++i)
    {
        const char* id = arv_get_device_id(i);
        const char* model = arv_get_device_model(i);
        const char* serial = arv_get_device_serial_nbr(i);
        cameras.push_back(Camera_ptr(new Camera(id ? id : "", model ? model : "", serial ? serial : "")));
    }
    return errors::success;
}

Error Vimba_system::open_camera_by_id(const std::string& id, std::int32_t, Camera_ptr& camera)
{
    // The last listing first (a network scan takes its time); a camera it
    // lacks or that does not open now is looked for again.
    for (const bool update : {false, true})
    {
        Camera_list cameras;
        if (const auto error = list_cameras(cameras, update))
            return error;
        for (const auto& candidate : cameras)
            if (candidate->serial_ == id && candidate->open() == errors::success)
            {
                camera = candidate;
                return errors::success;
            }
    }
    return errors::not_found;
}

} // namespace keldo::ext::vimba::api
