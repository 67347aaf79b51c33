// The camera interface that the Galaxy wrappers are written against: a
// library that is initialised and closed, a list of connected cameras with
// their information records, cameras opened by serial number with an access
// mode, features addressed by numeric ids (enumerations, floats, commands),
// a capture callback that receives one record per frame, configuration files
// and the text of the last error. This layer is backed by Aravis: the cameras
// are the GenICam devices Aravis sees, the capture callback runs on Aravis's
// stream thread and a configuration file holds the camera's writable feature
// values as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keldo::ext::galaxy::api
{

// Result of every call: 0 success, anything else a failure whose text
// get_last_error gives.
using Status = std::int32_t;
namespace status
{
constexpr Status success = 0;
constexpr Status error = -1;
constexpr Status not_found_device = -2;
constexpr Status not_found_feature = -3;
constexpr Status invalid_parameter = -4;
constexpr Status invalid_handle = -5;
constexpr Status invalid_access = -6;
constexpr Status not_init_api = -7;
constexpr Status io = -8;
} // namespace status

// The features by their ids; each names one GenICam feature.
using Feature_id = std::uint32_t;
namespace feature
{
constexpr Feature_id pixel_format = 0x300003f6;
constexpr Feature_id acquisition_start = 0x70000bb9;
constexpr Feature_id acquisition_stop = 0x70000bba;
constexpr Feature_id trigger_mode = 0x30000bbd;
constexpr Feature_id trigger_software = 0x70000bbe;
constexpr Feature_id trigger_source = 0x30000bc5;
constexpr Feature_id acquisition_frame_rate = 0x20000bcf;
constexpr Feature_id user_set_selector = 0x30001b58;
constexpr Feature_id user_set_load = 0x70001b59;
constexpr Feature_id user_set_save = 0x70001b5a;
} // namespace feature
// The GenICam name of a feature id; empty for an id this layer does not know.
std::string feature_name(Feature_id id);

// Device classes as the records give them.
namespace device_class
{
constexpr std::int32_t unknown = 0;
constexpr std::int32_t usb2 = 1;
constexpr std::int32_t gige = 2;
constexpr std::int32_t usb3 = 3;
} // namespace device_class

// One connected camera. The texts keep the record's field sizes: each is cut
// to its size less one, and readers stop at the first zero byte.
struct Device_info
{
    char vendor_name[32] = {};
    char model_name[32] = {};
    char serial_number[32] = {};
    char display_name[132] = {};
    char device_id[68] = {};
    char user_id[68] = {};
    std::int32_t access_status = 0;
    std::int32_t device_class = device_class::unknown;
};

// Access modes of open_device.
namespace access
{
constexpr std::int32_t read_only = 2;
constexpr std::int32_t exclusive = 3;
} // namespace access
constexpr std::int32_t open_by_serial_number = 0;

struct Open_parameter
{
    const char* content = nullptr;
    std::int32_t open_mode = open_by_serial_number;
    std::int32_t access_mode = access::exclusive;
};

struct Enum_description
{
    std::int64_t value = 0;
    char symbolic[64] = {};
};

struct Float_range
{
    double minimum = 0.0;
    double maximum = 0.0;
    double increment = 0.0;
    char unit[8] = {};
};

// One delivered frame. Width and height are signed, as the camera interface
// gives them; a negative value marks a broken frame.
struct Frame_callback_record
{
    void* user_parameter = nullptr;
    std::int32_t status = 0;
    const void* image = nullptr;
    std::int32_t image_size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pixel_format = 0;
    std::uint64_t frame_id = 0;
    std::uint64_t timestamp = 0;
};
using Capture_callback = void (*)(Frame_callback_record* frame);

struct Device;
using Device_handle = Device*;

Status init_library();
Status close_library();

// Looks for cameras anew; count is how many there are.
Status update_device_list(std::uint32_t& count, std::uint32_t timeout_ms);
// Fills the records of the last update into the buffer; size is in bytes and
// must hold count records.
Status get_all_device_base_info(Device_info* buffer, std::size_t& size);

// A camera that another opener holds with exclusive access does not open
// again, in either mode.
Status open_device(const Open_parameter& parameter, Device_handle& handle);
Status close_device(Device_handle handle);

Status get_enum(Device_handle handle, Feature_id id, std::int64_t& value);
Status set_enum(Device_handle handle, Feature_id id, std::int64_t value);
Status get_enum_entry_count(Device_handle handle, Feature_id id, std::uint32_t& count);
// size is in bytes and must hold the entries.
Status get_enum_description(Device_handle handle, Feature_id id, Enum_description* entries,
                            std::size_t& size);
Status get_float(Device_handle handle, Feature_id id, double& value);
Status set_float(Device_handle handle, Feature_id id, double value);
Status get_float_range(Device_handle handle, Feature_id id, Float_range& range);
Status send_command(Device_handle handle, Feature_id id);

// The callback runs on the stream's own thread from registration until
// unregistration, which waits for a call in progress.
Status register_capture_callback(Device_handle handle, void* user_parameter, Capture_callback callback);
Status unregister_capture_callback(Device_handle handle);

// A configuration file holds one line "<feature name>\t<value>" per writable
// feature. Both calls refuse a path that is a symbolic link; export creates
// the file owner-only.
Status export_config_file(Device_handle handle, const std::string& path);
Status import_config_file(Device_handle handle, const std::string& path, bool verify);

// The last error of this thread's calls: without a buffer, size becomes the
// number of bytes the text needs (with its zero byte); with one, the text is
// copied when it fits.
Status get_last_error(Status* code, char* buffer, std::size_t* size);

namespace test_hooks
{
// Enumeration features that every camera opened afterwards shows besides its
// own: entries, current value, and the command ids that act on them do
// nothing but succeed.
struct Enum_feature
{
    Feature_id id = 0;
    std::vector<std::pair<std::int64_t, std::string>> entries;
    std::int64_t value = 0;
};
void add_enum_feature(Enum_feature feature);
void add_command(Feature_id id);
// The next count frames of every camera are delivered with a bad status, or
// with a negative width.
void corrupt_next_frames(int bad_status, int negative_width);
// Opening the camera of that serial number fails (empty: none refused).
void refuse_open(const std::string& serial_number);
// init_library fails while set.
void fail_init(bool fail);
// The last-error text cannot be read while set.
void hide_last_error(bool hide);
// Removes every hook.
void reset();
// How often init_library and close_library ran.
int init_count();
int close_count();
} // namespace test_hooks

} // namespace keldo::ext::galaxy::api
