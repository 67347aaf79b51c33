#include "keldo/ext/galaxy/api/galaxy_api.h"

#include "keldo/ext/aravis/aravis_device.h"
#include "keldo/ext/aravis/aravis_library.h"
#include "keldo/ext/aravis/genicam_feature.h"
#include "keldo/util/regular_file.h"

#include <arv.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <variant>

namespace keldo::ext::galaxy::api
{

namespace
{

thread_local Status last_status = status::success;
thread_local std::string last_text;

Status fail(Status code, std::string text)
{
    last_status = code;
    last_text = std::move(text);
    return code;
}

Status succeed()
{
    return status::success;
}

void copy_text(char* target, std::size_t size, const char* text)
{
    std::memset(target, 0, size);
    if (text)
        std::strncpy(target, text, size - 1);
}

template <std::size_t N> void copy_text(char (&target)[N], const char* text)
{
    copy_text(target, N, text);
}

std::string take_error(GError*& error)
{
    std::string text = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    error = nullptr;
    return text;
}

std::int32_t class_of_protocol(const char* protocol)
{
    const std::string text = protocol ? protocol : "";
    if (text == "GigEVision")
        return device_class::gige;
    if (text == "USB3Vision")
        return device_class::usb3;
    return device_class::unknown;
}

// The trigger sources are numbered as the Galaxy interface numbers them, with
// the software source first; other enumerations keep their GenICam values.
const std::map<std::string, std::int64_t>& trigger_source_values()
{
    static const std::map<std::string, std::int64_t> values{
        {"Software", 0}, {"Line0", 1}, {"Line1", 2}, {"Line2", 3}, {"Line3", 4}};
    return values;
}

struct Hooks
{
    std::mutex mutex;
    std::vector<test_hooks::Enum_feature> enums;
    std::vector<Feature_id> commands;
    int bad_status = 0;
    int negative_width = 0;
    std::string refused_serial;
    bool fail_init = false;
    bool hide_last_error = false;
    int inits = 0;
    int closes = 0;
};

Hooks& hooks()
{
    static Hooks instance;
    return instance;
}

struct Library_state
{
    std::mutex mutex;
    std::shared_ptr<aravis::Aravis_library> aravis;
    std::vector<Device_info> devices;
    // Serial numbers held with exclusive access, with their number of holders.
    std::map<std::string, int> held;
};

Library_state& state()
{
    static Library_state instance;
    return instance;
}

constexpr guint stream_buffers = 8;

} // namespace

struct Device
{
    std::string serial;
    std::int32_t access_mode = access::exclusive;
    std::shared_ptr<aravis::Aravis_library> library;
    ArvCamera* camera = nullptr;
    std::vector<test_hooks::Enum_feature> extra_enums;
    std::vector<Feature_id> extra_commands;

    std::mutex capture_mutex;
    ArvStream* stream = nullptr;
    gulong handler = 0;
    void* user_parameter = nullptr;
    Capture_callback callback = nullptr;

    ArvDevice* device() const { return arv_camera_get_device(camera); }

    test_hooks::Enum_feature* extra_enum(Feature_id id)
    {
        const auto found = std::find_if(extra_enums.begin(), extra_enums.end(),
                                        [id](const test_hooks::Enum_feature& f) { return f.id == id; });
        return found == extra_enums.end() ? nullptr : &*found;
    }
};

namespace
{

Status check_handle(Device_handle handle)
{
    if (!handle || !handle->camera)
        return fail(status::invalid_handle, "Invalid device handle.");
    return status::success;
}

// The entries of a GenICam enumeration as (value, name), values numbered as
// described at trigger_source_values.
Status enumeration_entries(Device_handle handle, Feature_id id,
                           std::vector<std::pair<std::int64_t, std::string>>& entries)
{
    if (const auto* extra = handle->extra_enum(id))
    {
        entries = extra->entries;
        return succeed();
    }
    const std::string name = feature_name(id);
    ArvGcNode* node = name.empty() ? nullptr : arv_device_get_feature(handle->device(), name.c_str());
    if (!node || !ARV_IS_GC_ENUMERATION(node))
        return fail(status::not_found_feature, "Feature '" + (name.empty() ? std::to_string(id) : name) +
                                                   "' is not an enumeration of this camera.");
    auto* enumeration = ARV_GC_ENUMERATION(node);
    GError* error = nullptr;
    guint count = 0;
    gint64* values = arv_gc_enumeration_dup_available_int_values(enumeration, &count, &error);
    if (error)
        return fail(status::error, take_error(error));
    guint names_count = 0;
    const char** names = arv_gc_enumeration_dup_available_string_values(enumeration, &names_count, &error);
    if (error)
    {
        g_free(values);
        return fail(status::error, take_error(error));
    }
    entries.clear();
    for (guint i = 0; i < std::min(count, names_count); ++i)
    {
        std::int64_t value = values[i];
        if (id == feature::trigger_source)
        {
            const auto found = trigger_source_values().find(names[i]);
            value = found != trigger_source_values().end() ? found->second : 1000 + values[i];
        }
        entries.emplace_back(value, names[i]);
    }
    g_free(values);
    g_free(names);
    return succeed();
}

void on_new_buffer(ArvStream* stream, Device* device)
{
    ArvBuffer* buffer = arv_stream_try_pop_buffer(stream);
    if (!buffer)
        return;
    Frame_callback_record record;
    record.user_parameter = device->user_parameter;
    record.status = arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS ? 0 : -1;
    std::size_t size = 0;
    record.image = arv_buffer_get_data(buffer, &size);
    record.image_size = static_cast<std::int32_t>(size);
    if (record.status == 0)
    {
        record.width = arv_buffer_get_image_width(buffer);
        record.height = arv_buffer_get_image_height(buffer);
        record.pixel_format = static_cast<std::int32_t>(arv_buffer_get_image_pixel_format(buffer));
    }
    record.frame_id = arv_buffer_get_frame_id(buffer);
    record.timestamp = arv_buffer_get_timestamp(buffer);
    {
        auto& hook = hooks();
        const std::lock_guard<std::mutex> lock(hook.mutex);
        if (hook.bad_status > 0)
        {
            --hook.bad_status;
            record.status = -1;
        }
        else if (hook.negative_width > 0)
        {
            --hook.negative_width;
            record.width = -record.width - 1;
        }
    }
    if (device->callback)
        device->callback(&record);
    arv_stream_push_buffer(stream, buffer);
}

const std::vector<std::string>& addressed_value_features()
{
    static const std::vector<std::string> names{"TriggerMode", "TriggerSource", "UserSetSelector",
                                                "PixelFormat", "AcquisitionFrameRate"};
    return names;
}

// The writable values of the camera's own features, in document order.
std::vector<std::pair<std::string, std::string>> writable_values(ArvCamera* camera)
{
    aravis::Aravis_device device(camera);
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& feature : device.features())
    {
        if (std::holds_alternative<aravis::No_value>(feature.value) ||
            std::holds_alternative<aravis::Category_value>(feature.value) ||
            std::holds_alternative<aravis::Command_value>(feature.value) || !feature.feature_node)
            continue;
        if (arv_gc_feature_node_get_actual_access_mode(feature.feature_node) != ARV_GC_ACCESS_MODE_RW)
            continue;
        values.emplace_back(feature.name, aravis::feature_value_text(feature));
    }
    // The features this layer addresses by id, also where no category lists them.
    for (const auto& name : addressed_value_features())
    {
        if (std::any_of(values.begin(), values.end(), [&](const auto& v) { return v.first == name; }))
            continue;
        ArvGcNode* node = arv_device_get_feature(arv_camera_get_device(camera), name.c_str());
        if (!node || !ARV_IS_GC_FEATURE_NODE(node) ||
            arv_gc_feature_node_get_actual_access_mode(ARV_GC_FEATURE_NODE(node)) != ARV_GC_ACCESS_MODE_RW)
            continue;
        GError* error = nullptr;
        const char* text = arv_gc_feature_node_get_value_as_string(ARV_GC_FEATURE_NODE(node), &error);
        if (error || !text)
        {
            take_error(error);
            continue;
        }
        values.emplace_back(name, text);
    }
    return values;
}

// Writes a feature that the document walk does not list; false when refused.
bool set_addressed_value(ArvCamera* camera, const std::string& name, const std::string& value)
{
    ArvGcNode* node = arv_device_get_feature(arv_camera_get_device(camera), name.c_str());
    if (!node || !ARV_IS_GC_FEATURE_NODE(node))
        return false;
    GError* error = nullptr;
    arv_gc_feature_node_set_value_from_string(ARV_GC_FEATURE_NODE(node), value.c_str(), &error);
    if (error)
    {
        take_error(error);
        return false;
    }
    return true;
}

} // namespace

std::string feature_name(Feature_id id)
{
    static const std::map<Feature_id, std::string> names{
        {feature::pixel_format, "PixelFormat"},
        {feature::acquisition_start, "AcquisitionStart"},
        {feature::acquisition_stop, "AcquisitionStop"},
        {feature::trigger_mode, "TriggerMode"},
        {feature::trigger_software, "TriggerSoftware"},
        {feature::trigger_source, "TriggerSource"},
        {feature::acquisition_frame_rate, "AcquisitionFrameRate"},
        {feature::user_set_selector, "UserSetSelector"},
        {feature::user_set_load, "UserSetLoad"},
        {feature::user_set_save, "UserSetSave"},
    };
    const auto found = names.find(id);
    return found == names.end() ? std::string() : found->second;
}

Status init_library()
{
    {
        auto& hook = hooks();
        const std::lock_guard<std::mutex> lock(hook.mutex);
        ++hook.inits;
        if (hook.fail_init)
            return fail(status::not_init_api, "The camera library cannot be initialised.");
    }
    auto& library = state();
    const std::lock_guard<std::mutex> lock(library.mutex);
    library.aravis = aravis::Aravis_library::acquire();
    return succeed();
}

Status close_library()
{
    {
        auto& hook = hooks();
        const std::lock_guard<std::mutex> lock(hook.mutex);
        ++hook.closes;
    }
    auto& library = state();
    const std::lock_guard<std::mutex> lock(library.mutex);
    if (!library.aravis)
        return fail(status::not_init_api, "The camera library is not initialised.");
    library.aravis.reset();
    library.devices.clear();
    return succeed();
}

Status update_device_list(std::uint32_t& count, std::uint32_t)
{
    auto& library = state();
    const std::lock_guard<std::mutex> lock(library.mutex);
    if (!library.aravis)
        return fail(status::not_init_api, "The camera library is not initialised.");
    const std::lock_guard<std::mutex> list_lock(keldo::ext::aravis::device_list_mutex());
    arv_update_device_list();
    library.devices.clear();
    const unsigned n = arv_get_n_devices();
    for (unsigned i = 0; i < n; ++i)
    {
        Device_info info;
        const char* serial = arv_get_device_serial_nbr(i);
        // Devices held with exclusive access keep their place in the list.
        copy_text(info.vendor_name, arv_get_device_vendor(i));
        copy_text(info.model_name, arv_get_device_model(i));
        copy_text(info.serial_number, serial);
        const std::string display = std::string(arv_get_device_vendor(i) ? arv_get_device_vendor(i) : "") +
                                    " " + (arv_get_device_model(i) ? arv_get_device_model(i) : "") + " (" +
                                    (serial ? serial : "") + ")";
        copy_text(info.display_name, display.c_str());
        copy_text(info.device_id, arv_get_device_id(i));
        info.access_status = library.held.count(serial ? serial : "") ? 1 : 0;
        info.device_class = class_of_protocol(arv_get_device_protocol(i));
        library.devices.push_back(info);
    }
    count = static_cast<std::uint32_t>(library.devices.size());
    return succeed();
}

Status get_all_device_base_info(Device_info* buffer, std::size_t& size)
{
    auto& library = state();
    const std::lock_guard<std::mutex> lock(library.mutex);
    if (!library.aravis)
        return fail(status::not_init_api, "The camera library is not initialised.");
    if (!buffer || size < library.devices.size() * sizeof(Device_info))
        return fail(status::invalid_parameter, "The buffer is too small for the device list.");
    std::copy(library.devices.begin(), library.devices.end(), buffer);
    size = library.devices.size() * sizeof(Device_info);
    return succeed();
}

Status open_device(const Open_parameter& parameter, Device_handle& handle)
{
    handle = nullptr;
    if (!parameter.content || parameter.open_mode != open_by_serial_number ||
        (parameter.access_mode != access::read_only && parameter.access_mode != access::exclusive))
        return fail(status::invalid_parameter, "Invalid open parameter.");
    const std::string serial = parameter.content;
    auto device = std::make_unique<Device>();
    {
        auto& hook = hooks();
        const std::lock_guard<std::mutex> lock(hook.mutex);
        if (!serial.empty() && hook.refused_serial == serial)
            return fail(status::invalid_access, "The device '" + serial + "' refused to open.");
        device->extra_enums = hook.enums;
        device->extra_commands = hook.commands;
    }
    auto& library = state();
    std::string device_id;
    {
        const std::lock_guard<std::mutex> lock(library.mutex);
        if (!library.aravis)
            return fail(status::not_init_api, "The camera library is not initialised.");
        if (serial.empty())
            return fail(status::not_found_device, "No device has an empty serial number.");
        if (library.held.count(serial))
            return fail(status::invalid_access,
                        "The device '" + serial + "' is opened by another application.");
        const std::lock_guard<std::mutex> list_lock(keldo::ext::aravis::device_list_mutex());
        for (int attempt = 0; attempt < 2 && device_id.empty(); ++attempt)
        {
            if (attempt == 1)
                arv_update_device_list();
            for (unsigned i = 0; i < arv_get_n_devices(); ++i)
                if (const char* s = arv_get_device_serial_nbr(i); s && serial == s)
                    device_id = arv_get_device_id(i) ? arv_get_device_id(i) : "";
        }
        if (device_id.empty())
            return fail(status::not_found_device, "No device has the serial number '" + serial + "'.");
        // Claimed before Aravis opens it: a read-only opener meanwhile sees it held.
        if (parameter.access_mode == access::exclusive)
            ++library.held[serial];
        device->library = library.aravis;
    }
    GError* error = nullptr;
    device->camera = keldo::ext::aravis::open_camera(device_id, &error);
    if (!device->camera)
    {
        const std::string text = take_error(error);
        if (parameter.access_mode == access::exclusive)
        {
            const std::lock_guard<std::mutex> lock(library.mutex);
            library.held.erase(serial);
        }
        return fail(status::not_found_device, "The device '" + serial + "' cannot be opened: " + text);
    }
    if (error)
        g_error_free(error);
    device->serial = serial;
    device->access_mode = parameter.access_mode;
    handle = device.release();
    return succeed();
}

Status close_device(Device_handle handle)
{
    if (const auto checked = check_handle(handle))
        return checked;
    unregister_capture_callback(handle);
    g_object_unref(handle->camera);
    if (handle->access_mode == access::exclusive)
    {
        auto& library = state();
        const std::lock_guard<std::mutex> lock(library.mutex);
        const auto held = library.held.find(handle->serial);
        if (held != library.held.end() && --held->second <= 0)
            library.held.erase(held);
    }
    delete handle;
    return succeed();
}

Status get_enum(Device_handle handle, Feature_id id, std::int64_t& value)
{
    if (const auto checked = check_handle(handle))
        return checked;
    if (const auto* extra = handle->extra_enum(id))
    {
        value = extra->value;
        return succeed();
    }
    std::vector<std::pair<std::int64_t, std::string>> entries;
    if (const auto failed = enumeration_entries(handle, id, entries))
        return failed;
    GError* error = nullptr;
    const char* current = arv_gc_enumeration_get_string_value(
        ARV_GC_ENUMERATION(arv_device_get_feature(handle->device(), feature_name(id).c_str())), &error);
    if (error || !current)
        return fail(status::error, take_error(error));
    for (const auto& [entry_value, name] : entries)
        if (name == current)
        {
            value = entry_value;
            return succeed();
        }
    return fail(status::error, std::string("The current value '") + current + "' of '" + feature_name(id) +
                                   "' is not available.");
}

Status set_enum(Device_handle handle, Feature_id id, std::int64_t value)
{
    if (const auto checked = check_handle(handle))
        return checked;
    std::vector<std::pair<std::int64_t, std::string>> entries;
    if (const auto failed = enumeration_entries(handle, id, entries))
        return failed;
    const auto found = std::find_if(entries.begin(), entries.end(), [value](const auto& e) { return e.first == value; });
    if (found == entries.end())
        return fail(status::invalid_parameter,
                    "The value " + std::to_string(value) + " is no entry of '" + feature_name(id) + "'.");
    if (auto* extra = handle->extra_enum(id))
    {
        extra->value = value;
        return succeed();
    }
    GError* error = nullptr;
    arv_gc_enumeration_set_string_value(
        ARV_GC_ENUMERATION(arv_device_get_feature(handle->device(), feature_name(id).c_str())),
        found->second.c_str(), &error);
    if (error)
        return fail(status::error, take_error(error));
    return succeed();
}

Status get_enum_entry_count(Device_handle handle, Feature_id id, std::uint32_t& count)
{
    if (const auto checked = check_handle(handle))
        return checked;
    std::vector<std::pair<std::int64_t, std::string>> entries;
    if (const auto failed = enumeration_entries(handle, id, entries))
        return failed;
    count = static_cast<std::uint32_t>(entries.size());
    return succeed();
}

Status get_enum_description(Device_handle handle, Feature_id id, Enum_description* descriptions,
                            std::size_t& size)
{
    if (const auto checked = check_handle(handle))
        return checked;
    std::vector<std::pair<std::int64_t, std::string>> entries;
    if (const auto failed = enumeration_entries(handle, id, entries))
        return failed;
    if (!descriptions || size < entries.size() * sizeof(Enum_description))
        return fail(status::invalid_parameter, "The buffer is too small for the entries.");
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        descriptions[i] = Enum_description{};
        descriptions[i].value = entries[i].first;
        copy_text(descriptions[i].symbolic, entries[i].second.c_str());
    }
    size = entries.size() * sizeof(Enum_description);
    return succeed();
}

Status get_float(Device_handle handle, Feature_id id, double& value)
{
    if (const auto checked = check_handle(handle))
        return checked;
    GError* error = nullptr;
    value = arv_device_get_float_feature_value(handle->device(), feature_name(id).c_str(), &error);
    if (error)
        return fail(status::error, take_error(error));
    return succeed();
}

Status set_float(Device_handle handle, Feature_id id, double value)
{
    if (const auto checked = check_handle(handle))
        return checked;
    GError* error = nullptr;
    arv_device_set_float_feature_value(handle->device(), feature_name(id).c_str(), value, &error);
    if (error)
        return fail(status::error, take_error(error));
    return succeed();
}

Status get_float_range(Device_handle handle, Feature_id id, Float_range& range)
{
    if (const auto checked = check_handle(handle))
        return checked;
    const std::string name = feature_name(id);
    ArvGcNode* node = name.empty() ? nullptr : arv_device_get_feature(handle->device(), name.c_str());
    if (!node || !ARV_IS_GC_FLOAT(node))
        return fail(status::not_found_feature, "Feature '" + name + "' is not a float of this camera.");
    GError* error = nullptr;
    range = Float_range{};
    range.minimum = arv_gc_float_get_min(ARV_GC_FLOAT(node), &error);
    if (!error)
        range.maximum = arv_gc_float_get_max(ARV_GC_FLOAT(node), &error);
    if (error)
        return fail(status::error, take_error(error));
    copy_text(range.unit, arv_gc_float_get_unit(ARV_GC_FLOAT(node)));
    return succeed();
}

Status send_command(Device_handle handle, Feature_id id)
{
    if (const auto checked = check_handle(handle))
        return checked;
    if (std::find(handle->extra_commands.begin(), handle->extra_commands.end(), id) !=
        handle->extra_commands.end())
        return succeed();
    const std::string name = feature_name(id);
    if (name.empty() || !arv_device_get_feature(handle->device(), name.c_str()))
        return fail(status::not_found_feature,
                    "Feature '" + (name.empty() ? std::to_string(id) : name) + "' is not a command of this camera.");
    GError* error = nullptr;
    arv_device_execute_command(handle->device(), name.c_str(), &error);
    if (error)
        return fail(status::error, take_error(error));
    return succeed();
}

Status register_capture_callback(Device_handle handle, void* user_parameter, Capture_callback callback)
{
    if (const auto checked = check_handle(handle))
        return checked;
    if (!callback)
        return fail(status::invalid_parameter, "No capture callback.");
    const std::lock_guard<std::mutex> lock(handle->capture_mutex);
    if (handle->stream)
        return fail(status::error, "A capture callback is registered already.");
    GError* error = nullptr;
    const guint payload = arv_camera_get_payload(handle->camera, &error);
    if (error)
        return fail(status::error, take_error(error));
    handle->user_parameter = user_parameter;
    handle->callback = callback;
    ArvStream* stream = arv_camera_create_stream(handle->camera, nullptr, nullptr, &error);
    if (!stream)
        return fail(status::error, take_error(error));
    for (guint i = 0; i < stream_buffers; ++i)
        arv_stream_push_buffer(stream, arv_buffer_new(payload, nullptr));
    handle->handler = g_signal_connect(stream, "new-buffer", G_CALLBACK(&on_new_buffer), handle);
    arv_stream_set_emit_signals(stream, TRUE);
    handle->stream = stream;
    return succeed();
}

Status unregister_capture_callback(Device_handle handle)
{
    if (const auto checked = check_handle(handle))
        return checked;
    ArvStream* stream = nullptr;
    {
        const std::lock_guard<std::mutex> lock(handle->capture_mutex);
        std::swap(stream, handle->stream);
    }
    if (!stream)
        return fail(status::error, "No capture callback is registered.");
    arv_stream_set_emit_signals(stream, FALSE);
    g_signal_handler_disconnect(stream, handle->handler);
    // Ends the stream thread; a frame in delivery finishes first.
    g_object_unref(stream);
    handle->callback = nullptr;
    handle->user_parameter = nullptr;
    return succeed();
}

Status export_config_file(Device_handle handle, const std::string& path)
{
    if (const auto checked = check_handle(handle))
        return checked;
    if (path.empty())
        return fail(status::invalid_parameter, "No configuration file name.");
    std::ostringstream text;
    for (const auto& [name, value] : writable_values(handle->camera))
        if (name.find_first_of("\t\n") == std::string::npos && value.find('\n') == std::string::npos)
            text << name << '\t' << value << '\n';
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(status::io, "Cannot write configuration file '" + path + "': " + std::strerror(errno));
    const std::string bytes = text.str();
    std::size_t written = 0;
    while (written < bytes.size())
    {
        const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (written != bytes.size() || !closed)
        return fail(status::io, "Cannot write configuration file '" + path + "'.");
    return succeed();
}

Status import_config_file(Device_handle handle, const std::string& path, bool)
{
    if (const auto checked = check_handle(handle))
        return checked;
    // Never through a link, and only a regular file within the bound.
    namespace util = keldo::util;
    auto read = util::read_file(util::open_regular_file(path, util::Regular_file_access::Read,
                                                        util::default_file_size_bound,
                                                        util::Regular_file_link::Refuse));
    if (read.failure)
    {
        const auto kind = read.failure->kind;
        const bool system = kind == util::File_read_failure::Kind::Unreadable ||
                            kind == util::File_read_failure::Kind::Missing;
        return fail(status::io, "Cannot read configuration file '" + path + "': " +
                                    (system ? std::strerror(read.failure->error)
                                            : util::read_failure_reason(*read.failure)));
    }
    std::string bytes = std::move(read.bytes);
    std::map<std::string, std::string> current;
    for (auto& [name, value] : writable_values(handle->camera))
        current.emplace(std::move(name), std::move(value));
    aravis::Aravis_device device(handle->camera);
    bool refused = false;
    const boost::signals2::scoped_connection watch =
        device.error_signal().connect([&refused](std::string&) { refused = true; });
    std::istringstream lines(bytes);
    std::string failed;
    for (std::string line; std::getline(lines, line);)
    {
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string name = line.substr(0, tab);
        const std::string value = line.substr(tab + 1);
        const auto found = current.find(name);
        // Only the camera's own writable features, and only where they differ.
        if (found == current.end() || found->second == value)
            continue;
        refused = false;
        const bool listed = std::any_of(device.features().begin(), device.features().end(),
                                        [&](const aravis::Genicam_feature& f) { return f.name == name; });
        const bool written = listed ? device.set_feature_value(name, value) && !refused
                                    : set_addressed_value(handle->camera, name, value);
        if (!written)
            failed += (failed.empty() ? "" : ", ") + name;
    }
    if (!failed.empty())
        return fail(status::error, "The camera refused the values of " + failed + ".");
    return succeed();
}

Status get_last_error(Status* code, char* buffer, std::size_t* size)
{
    {
        auto& hook = hooks();
        const std::lock_guard<std::mutex> lock(hook.mutex);
        if (hook.hide_last_error)
            return status::error;
    }
    if (code)
        *code = last_status;
    if (!size)
        return status::invalid_parameter;
    if (!buffer)
    {
        *size = last_text.size() + 1;
        return status::success;
    }
    if (*size < last_text.size() + 1)
        return status::invalid_parameter;
    std::memcpy(buffer, last_text.c_str(), last_text.size() + 1);
    return status::success;
}

namespace test_hooks
{

void add_enum_feature(Enum_feature feature)
{
    auto& hook = hooks();
    const std::lock_guard<std::mutex> lock(hook.mutex);
    hook.enums.push_back(std::move(feature));
}

void add_command(Feature_id id)
{
    auto& hook = hooks();
    const std::lock_guard<std::mutex> lock(hook.mutex);
    hook.commands.push_back(id);
}

void corrupt_next_frames(int bad_status, int negative_width)
{
    auto& hook = hooks();
    const std::lock_guard<std::mutex> lock(hook.mutex);
    hook.bad_status = bad_status;
    hook.negative_width = negative_width;
}

void refuse_open(const std::string& serial_number)
{
    auto& hook = hooks();
    const std::lock_guard<std::mutex> lock(hook.mutex);
    hook.refused_serial = serial_number;
}

void fail_init(bool fail)
{
    auto& hook = hooks();
    const std::lock_guard<std::mutex> lock(hook.mutex);
    hook.fail_init = fail;
}

void hide_last_error(bool hide)
{
    auto& hook = hooks();
    const std::lock_guard<std::mutex> lock(hook.mutex);
    hook.hide_last_error = hide;
}

void reset()
{
    auto& hook = hooks();
    const std::lock_guard<std::mutex> lock(hook.mutex);
    hook.enums.clear();
    hook.commands.clear();
    hook.bad_status = 0;
    hook.negative_width = 0;
    hook.refused_serial.clear();
    hook.fail_init = false;
    hook.hide_last_error = false;
}

int init_count()
{
    auto& hook = hooks();
    const std::lock_guard<std::mutex> lock(hook.mutex);
    return hook.inits;
}

int close_count()
{
    auto& hook = hooks();
    const std::lock_guard<std::mutex> lock(hook.mutex);
    return hook.closes;
}

} // namespace test_hooks

} // namespace keldo::ext::galaxy::api
