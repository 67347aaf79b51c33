// The Galaxy camera library, opened once per process while anything uses it,
// its cameras, the capture callback and the report of the library's errors.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/enum_info.h"
#include "keldo/exception.h"
#include "keldo/ext/galaxy/api/galaxy_api.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::ext::galaxy
{

class Galaxy_library_initialization_error : public Exception
{
  public:
    explicit Galaxy_library_initialization_error(Message_text message)
        : Exception("keldo::ext::galaxy", std::move(message))
    {
    }
};

// What the capture callback needs to turn a frame into a message: owned by
// the device while acquisition runs.
struct Galaxy_capture_context
{
    using Frame_handler = std::function<void(std::shared_ptr<cmp::msg::Base_type_safe>)>;
    std::string stream_index;
    std::string source_id;
    std::optional<double> frame_rate;
    Frame_handler frame_handler;
};

// "Range: <min><unit> - <max><unit>." with "%f".
std::string galaxy_range_text(const api::Float_range& range);

// The text of the library's last error; null (after a Warning) when it
// cannot be had.
std::unique_ptr<std::string> galaxy_last_error_text();
// Logs "Error: <last error>" at Error behind the wrapper's prefix.
void report_galaxy_error();

// The capture callback: a bad frame is counted in the throttled line; a good
// one goes to the context's handler as a message. Nothing it meets escapes
// to the library's thread.
void on_galaxy_frame(api::Frame_callback_record* frame);

class Galaxy_library;

class Galaxy_device
{
  public:
    // Throws keldo::Invalid_pointer without a handle.
    Galaxy_device(std::shared_ptr<Galaxy_library> library, api::Device_handle handle);
    ~Galaxy_device();
    Galaxy_device(const Galaxy_device&) = delete;
    Galaxy_device& operator=(const Galaxy_device&) = delete;

    bool get_enum(api::Feature_id id, std::int64_t& value);
    // Duplicate values or names throw the table's errors.
    bool get_enum_entries(api::Feature_id id, Enum_info& entries);
    bool get_float(api::Feature_id id, double& value);
    bool get_float_range(api::Feature_id id, api::Float_range& range);
    bool set_enum(api::Feature_id id, std::int64_t value);
    bool set_float(api::Feature_id id, double value);
    bool send_command(api::Feature_id id);

    bool start_acquisition(std::unique_ptr<Galaxy_capture_context> context);
    void stop_acquisition();

    // The snapshot of that serial number; a serial number that is no plain
    // file name is refused with an Error line and no file is touched.
    bool export_configuration(const std::string& serial_number);
    bool import_configuration(const std::string& serial_number, const std::string& log_prefix);

    api::Device_handle handle() const { return handle_; }

  private:
    std::shared_ptr<Galaxy_library> library_;
    api::Device_handle handle_;
    std::unique_ptr<Galaxy_capture_context> context_;
};

class Galaxy_library : public std::enable_shared_from_this<Galaxy_library>
{
  public:
    // The live library, initialised when none is; throws
    // Galaxy_library_initialization_error when that fails.
    static std::shared_ptr<Galaxy_library> instance();
    // How many hold the live library (0 when none is alive).
    static long use_count();
    ~Galaxy_library();

    std::vector<api::Device_info> update_device_list();
    // Null (after the library's error line) when the camera cannot be opened.
    std::unique_ptr<Galaxy_device> open_device(const std::string& serial_number, std::int32_t access_mode);

  private:
    Galaxy_library();
    friend std::unique_ptr<Galaxy_library> make_galaxy_library();
};

} // namespace keldo::ext::galaxy
