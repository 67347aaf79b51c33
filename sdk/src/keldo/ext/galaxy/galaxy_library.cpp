/*
 * Wraps the camera library's C-style calls in two owning classes and turns its frames into
 * messages. Galaxy_library opens the library in its constructor and closes it in its destructor;
 * each Galaxy_device holds a shared pointer to it, so the library outlives its open cameras.
 * start_acquisition hands the library a raw pointer to the device's capture context,
 * on_galaxy_frame reads it on the stream thread, and stop_acquisition frees it after
 * unregistering. Failed calls are mostly logged through report_galaxy_error and returned as false,
 * null or an empty list.
 */
#include "keldo/ext/galaxy/galaxy_library.h"

#include "keldo/ext/galaxy/galaxy_common.h"
#include "keldo/ext/galaxy/galaxy_frame.h"
#include "keldo/ext/galaxy/galaxy_frame_errors.h"
#include "keldo/log/logger.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/singleton_registry.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace keldo::ext::galaxy
{

namespace
{

constexpr std::uint32_t device_list_timeout_ms = 1000;

Singleton_slot<Galaxy_library>& library_slot()
{
    static Singleton_slot<Galaxy_library> slot;
    return slot;
}

// Refuses, with an Error line naming it, a serial number that cannot name a
// snapshot file.
bool check_snapshot_serial(const std::string& serial_number)
{
    if (is_plain_serial_number(serial_number))
        return true;
    KELDO_LOG(Error, galaxy_sdk_message("Refusing the configuration file of serial number '" + serial_number +
                                        "': a serial number must be a plain file name."));
    return false;
}

} // namespace

std::string galaxy_range_text(const api::Float_range& range)
{
    // The unit is a fixed-size array that may be filled without a terminator, so strnlen bounds
    // the read. A minimum of 10, a maximum of 250.5 and the unit "us" give "Range: 10.000000us -
    // 250.500000us.".
    const std::string unit(range.unit, strnlen(range.unit, sizeof range.unit));
    const auto fixed = [](double value)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%f", value);
        return std::string(text);
    };
    return "Range: " + fixed(range.minimum) + unit + " - " + fixed(range.maximum) + unit + ".";
}

std::unique_ptr<std::string> galaxy_last_error_text()
{
    std::size_t size = 0;
    // The first call passes no buffer and only asks for the size; the second fills a buffer of
    // that size.
    if (api::get_last_error(nullptr, nullptr, &size) != api::status::success || size == 0)
    {
        KELDO_LOG(Warning, galaxy_sdk_message("Unable to get text of last error."));
        return nullptr;
    }
    std::string text(size, '\0');
    if (api::get_last_error(nullptr, text.data(), &size) != api::status::success)
    {
        KELDO_LOG(Warning, galaxy_sdk_message("Unable to get text of last error."));
        return nullptr;
    }
    // The reported size can include the terminator or unused space, so the text is cut at its
    // first null character: a 6-byte buffer holding "abc" and three nulls becomes "abc".
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return std::make_unique<std::string>(std::move(text));
}

void report_galaxy_error()
{
    // A null text has already produced a Warning, so nothing more is logged then.
    if (const auto text = galaxy_last_error_text())
        KELDO_LOG(Error, galaxy_sdk_message("Error: " + *text));
}

void on_galaxy_frame(api::Frame_callback_record* frame)
{
    // Runs on the library's stream thread: nothing may escape.
    try
    {
        if (!frame || !frame->user_parameter)
            throw Invalid_pointer();
        // A bad frame is counted before its image or the context is looked at.
        if (frame->status != 0)
        {
            report_bad_galaxy_frame();
            return;
        }
        // This is the pointer that start_acquisition registered; it is only read here, and the
        // device keeps ownership.
        const auto& context = *static_cast<const Galaxy_capture_context*>(frame->user_parameter);
        auto message = make_galaxy_frame_message(
            context.stream_index, context.source_id, context.frame_rate,
            Galaxy_frame{frame->image, frame->image_size, frame->width, frame->height, frame->pixel_format,
                         frame->frame_id, frame->timestamp});
        if (!message)
            throw Invalid_pointer();
        if (context.frame_handler)
            context.frame_handler(std::make_shared<cmp::msg::Base_type_safe>(std::move(message)));
    }
    catch (...)
    {
        // Reporting can itself throw, for example when memory runs out, so it has its own catch
        // that drops the failure.
        try
        {
            report_bad_galaxy_frame();
        }
        catch (...)
        {
        }
    }
}

Galaxy_device::Galaxy_device(std::shared_ptr<Galaxy_library> library, api::Device_handle handle)
    : library_(std::move(library)), handle_(handle)
{
    // Throwing here means the destructor never runs, so close_device is not called with a null
    // handle.
    if (!handle_)
        throw Invalid_pointer();
}

Galaxy_device::~Galaxy_device()
{
    // The camera is closed before its context is freed, because a callback still registered would
    // hold a pointer to it. library_ is released only after this body, which keeps the library
    // open during the close.
    if (api::close_device(handle_) != api::status::success)
        report_galaxy_error();
    context_.reset();
}

// This and the other single-call wrappers log a failure themselves, so callers need only act on
// the returned false.
bool Galaxy_device::get_enum(api::Feature_id id, std::int64_t& value)
{
    if (api::get_enum(handle_, id, value) == api::status::success)
        return true;
    report_galaxy_error();
    return false;
}

bool Galaxy_device::get_enum_entries(api::Feature_id id, Enum_info& entries)
{
    std::uint32_t count = 0;
    if (api::get_enum_entry_count(handle_, id, count) != api::status::success)
    {
        report_galaxy_error();
        return false;
    }
    std::vector<api::Enum_description> descriptions(count);
    // The library takes the size in bytes, not the number of entries.
    std::size_t size = descriptions.size() * sizeof(api::Enum_description);
    if (api::get_enum_description(handle_, id, descriptions.data(), size) != api::status::success)
    {
        report_galaxy_error();
        return false;
    }
    for (const auto& description : descriptions)
    {
        const std::string name(description.symbolic,
                               strnlen(description.symbolic, sizeof description.symbolic));
        // The symbolic name serves as both the entry's name and its label. Entries are added to
        // what the caller's table already holds, so it should not contain them beforehand.
        entries.add(static_cast<Enum_info::value_type>(description.value), name, Message_text(name, false),
                    Message_text("", false));
    }
    return true;
}

bool Galaxy_device::get_float(api::Feature_id id, double& value)
{
    if (api::get_float(handle_, id, value) == api::status::success)
        return true;
    report_galaxy_error();
    return false;
}

bool Galaxy_device::get_float_range(api::Feature_id id, api::Float_range& range)
{
    if (api::get_float_range(handle_, id, range) == api::status::success)
        return true;
    report_galaxy_error();
    return false;
}

bool Galaxy_device::set_enum(api::Feature_id id, std::int64_t value)
{
    if (api::set_enum(handle_, id, value) == api::status::success)
        return true;
    report_galaxy_error();
    return false;
}

bool Galaxy_device::set_float(api::Feature_id id, double value)
{
    if (api::set_float(handle_, id, value) == api::status::success)
        return true;
    report_galaxy_error();
    return false;
}

bool Galaxy_device::send_command(api::Feature_id id)
{
    if (api::send_command(handle_, id) == api::status::success)
        return true;
    report_galaxy_error();
    return false;
}

bool Galaxy_device::start_acquisition(std::unique_ptr<Galaxy_capture_context> context)
{
    // The context must be in place before registration, since the library keeps its raw address.
    // The assignment frees any earlier context, so a running acquisition has to be stopped first.
    context_ = std::move(context);
    if (!context_)
        return false;
    if (api::register_capture_callback(handle_, context_.get(), &on_galaxy_frame) != api::status::success)
    {
        report_galaxy_error();
        context_.reset();
        return false;
    }
    // The camera starts only once the callback is registered, so the first frame already has a
    // receiver.
    if (api::send_command(handle_, api::feature::acquisition_start) != api::status::success)
    {
        report_galaxy_error();
        // The callback is withdrawn before the context it points to is freed.
        api::unregister_capture_callback(handle_);
        context_.reset();
        return false;
    }
    return true;
}

void Galaxy_device::stop_acquisition()
{
    // The steps undo start_acquisition in reverse order. A failed step is logged and the rest
    // still run, so the context is released in every case.
    if (api::send_command(handle_, api::feature::acquisition_stop) != api::status::success)
        report_galaxy_error();
    if (api::unregister_capture_callback(handle_) != api::status::success)
        report_galaxy_error();
    context_.reset();
}

bool Galaxy_device::export_configuration(const std::string& serial_number)
{
    if (!check_snapshot_serial(serial_number))
        return false;
    // This neither creates nor checks the folder; prepare_configuration_directory does both and
    // has to be called beforehand.
    if (api::export_config_file(handle_, galaxy_configuration_file(serial_number).string()) ==
        api::status::success)
        return true;
    report_galaxy_error();
    return false;
}

bool Galaxy_device::import_configuration(const std::string& serial_number, const std::string& log_prefix)
{
    if (!check_snapshot_serial(serial_number))
        return false;
    const auto file = galaxy_configuration_file(serial_number);
    KELDO_LOG(Debug, (log_prefix + ": " + "Importing Galaxy camera configuration file '" +
                                                         file.string() + "'."));
    // The folder check reports by throwing; the catch turns that into a logged line and false,
    // like this method's other failures.
    try
    {
        // A folder that is a link or another user's is not read from.
        check_configuration_directory(file.parent_path());
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, galaxy_sdk_message(std::string("Error: ") + e.what()));
        return false;
    }
    if (api::import_config_file(handle_, file.string(), false) == api::status::success)
        return true;
    report_galaxy_error();
    return false;
}

std::unique_ptr<Galaxy_library> make_galaxy_library()
{
    // The constructor is private and only this friend may call it; std::make_unique could not.
    return std::unique_ptr<Galaxy_library>(new Galaxy_library());
}

Galaxy_library::Galaxy_library()
{
    if (api::init_library() == api::status::success)
        return;
    const std::string head = "Error initializing Galaxy SDK";
    const std::string hint = "Did you install Daheng Imaging's Galaxy SDK?";
    std::size_t size = 0;
    std::string text;
    // The text is fetched directly, not through galaxy_last_error_text, because it belongs in the
    // exception and a missing text should not add a Warning. Throwing from the constructor also
    // skips the destructor, so close_library is not called after a failed init.
    if (api::get_last_error(nullptr, nullptr, &size) == api::status::success && size > 0)
    {
        text.assign(size, '\0');
        if (api::get_last_error(nullptr, text.data(), &size) == api::status::success)
            text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
        else
            text.clear();
    }
    if (!text.empty())
        throw Galaxy_library_initialization_error(
            Message_text(galaxy_sdk_message(head + ": " + text + "\n" + hint), false));
    throw Galaxy_library_initialization_error(Message_text(galaxy_sdk_message(head + ".\n" + hint), false));
}

Galaxy_library::~Galaxy_library()
{
    if (api::close_library() != api::status::success)
        report_galaxy_error();
}

std::shared_ptr<Galaxy_library> Galaxy_library::instance()
{
    return library_slot().instance([] { return make_galaxy_library(); });
}

long Galaxy_library::use_count()
{
    return library_slot().use_count();
}

std::vector<api::Device_info> Galaxy_library::update_device_list()
{
    std::uint32_t count = 0;
    if (api::update_device_list(count, device_list_timeout_ms) != api::status::success)
    {
        report_galaxy_error();
        return {};
    }
    // An empty list means either no cameras or a failed call; only the failure leaves an Error
    // line.
    if (count == 0)
        return {};
    std::vector<api::Device_info> devices(count);
    std::size_t size = devices.size() * sizeof(api::Device_info);
    if (api::get_all_device_base_info(devices.data(), size) != api::status::success)
    {
        report_galaxy_error();
        return {};
    }
    return devices;
}

std::unique_ptr<Galaxy_device> Galaxy_library::open_device(const std::string& serial_number,
                                                            std::int32_t access_mode)
{
    try
    {
        api::Open_parameter parameter;
        // The parameter borrows the string's characters, which stay valid because serial_number
        // outlives the call.
        parameter.content = serial_number.c_str();
        parameter.open_mode = api::open_by_serial_number;
        parameter.access_mode = access_mode;
        api::Device_handle handle = nullptr;
        if (api::open_device(parameter, handle) != api::status::success)
            report_galaxy_error();
        // If the handle is still null after a failed open, the constructor throws Invalid_pointer
        // and the catch returns null. shared_from_this needs a library owned by a shared_ptr, as
        // instance() returns it.
        return std::make_unique<Galaxy_device>(shared_from_this(), handle);
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

} // namespace keldo::ext::galaxy
