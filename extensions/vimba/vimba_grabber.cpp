/*
 * Captures frames from one Vimba camera and sends each complete one as a raw video message.
 * initialize() opens the camera by serial number and announces the frames; start() queues them and
 * begins acquisition; stop() ends both and closes the camera, so another start() needs a new
 * initialize(). Filled frames reach on_frame() through the observer's signal, are converted and
 * sent, and are queued again, so the same few frames keep circulating. handler_mutex_ and
 * capturing_ keep that handler off the camera while stop() takes it down.
 */
#include "vimba_grabber.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/media_message_builder.h"
#include "keldo/util/file_bytes.h"

#include <limits>
#include <map>

namespace keldo::xtn::vimba
{

using ext::vimba::vimba_error_text;
namespace errors = api::errors;

namespace
{

// Names the pipe both where the component info declares it and where on_frame() sends, so the two
// cannot drift apart.
const std::string output_key = "output";
constexpr std::int32_t raw_video_codec = 14;
constexpr std::int32_t full_access = 1;
// What one grabber may announce: the frames are allocated at initialize, so
// a queue beyond these bounds is refused there instead of taking the
// process's memory.
constexpr std::uint64_t maximum_queued_frames = 1000;
// This is 1073741824 bytes. The 64-bit operand keeps the shift and the later comparison in 64
// bits.
constexpr std::uint64_t maximum_queued_bytes = std::uint64_t(1) << 30;

const cmp::Component_keyword& keyword_camera()
{
    static const cmp::Component_keyword keyword("camera", "Camera");
    return keyword;
}

// 2147483647 passes unchanged, while 2147483648 throws instead of turning negative. During capture
// on_frame() catches the throw, logs it and queues the frame again.
std::int32_t checked_dimension(std::uint32_t value)
{
    if (value > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        throw Bad_cast_to();
    return static_cast<std::int32_t>(value);
}

} // namespace

// Built once, on first use. The factory compares requested types with this type name and the
// discoverer puts it into its reports, so both follow a change made here.
const cmp::Component_info& vimba_grabber_info()
{
    static const cmp::Component_info info(
        "keldo::xtn::vimba::Vimba_grabber",
        cmp::builtin::make_pipes({{"dummy", {"empty"}, "Dummy", "Dummy."}}),
        cmp::builtin::make_pipes({{output_key, {"base_type_safe"}, "Output", "Output."}}),
        cmp::message_processing_policy::Exclusive, "Vimba Grabber", "The Vimba Grabber ...",
        {cmp::Component_keyword::discovery_only(), cmp::Component_keyword::video(), keyword_camera()},
        vimba_grabber_icon());
    return info;
}

// Looks the format up by its exact value: 0x02180014 gives 2, while 0x0230001A and 0x0230005E both
// give 42. A format outside the table gives -1.
std::int32_t vimba_pixel_format(api::Pixel_format format)
{
    // The 10- to 16-bit formats are announced as the 16-bit little-endian
    // ones; the bytes are passed on as the camera delivers them.
    static const std::map<api::Pixel_format, std::int32_t> table{
        {0x01080001, 8},   {0x01100003, 32},  {0x01100005, 32},  {0x01100025, 32},  {0x01100007, 32},
        {0x01080008, 324}, {0x01080009, 322}, {0x0108000A, 323}, {0x0108000B, 321}, {0x0110000C, 331},
        {0x01100010, 331}, {0x0110002E, 331}, {0x0110000D, 327}, {0x01100011, 327}, {0x0110002F, 327},
        {0x0110000E, 329}, {0x01100012, 329}, {0x01100030, 329}, {0x0110000F, 325}, {0x01100013, 325},
        {0x01100031, 325}, {0x020C001E, 18},  {0x020C003C, 18},  {0x0210001F, 17},  {0x02100043, 17},
        {0x02180014, 2},   {0x02180015, 3},   {0x02200016, 27},  {0x02200017, 30},  {0x02300018, 42},
        {0x0230001A, 42},  {0x0230005E, 42},  {0x02300033, 42},  {0x02300019, 68},  {0x0230001B, 68},
        {0x0230004A, 68},  {0x0230004B, 68},  {0x0240005F, 292}, {0x02400061, 292}, {0x02400063, 292},
        {0x02400064, 292}, {0x0240004C, 294}, {0x0240004E, 294}, {0x02400050, 294}, {0x02400051, 294},
    };
    const auto found = table.find(format);
    return found == table.end() ? -1 : found->second;
}

// Builds the message for one filled frame, or returns null when one of the frame's getters fails.
// With a pool, the container and the image buffer come from it; without one, both are newly made.
std::shared_ptr<cmp::msg::Base_type_safe> frame_to_base_type(const std::string& stream_index,
                                                             const std::string& source_id,
                                                             const api::Frame_ptr& frame,
                                                             cmp::builtin::Frame_buffer_pool* buffers)
{
    namespace pbc = pb::container::v1;
    std::uint64_t timestamp = 0;
    const std::uint8_t* image = nullptr;
    std::uint32_t image_size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    api::Pixel_format format = 0;
    std::uint64_t frame_id = 0;
    // A nonzero code counts as failure, and the chain stops at the first one, before a container
    // is taken or the image is copied.
    if (frame->get_timestamp(timestamp) || frame->get_image(image) || frame->get_image_size(image_size) ||
        frame->get_width(width) || frame->get_height(height) || frame->get_pixel_format(format) ||
        frame->get_frame_id(frame_id))
        return nullptr;
    // An unlisted format does not stop the frame: the message is still built, with -1 as its pixel
    // format.
    const std::int32_t pixel_format = vimba_pixel_format(format);

    cmp::builtin::Base_type_builder builder(stream_index, buffers ? buffers->container()
                                                                  : std::make_shared<pbc::BaseType>());
    builder.set_source_id(source_id);
    // The one copy of the image: into the message's buffer.
    auto data =
        builder.add_data_bytes(!image    ? std::string()
                               : buffers ? buffers->copy_of(image, image_size)
                                         : std::string(reinterpret_cast<const char*>(image), image_size));
    // The message carries the builder's own time stamp, the camera's timestamp and the frame id as
    // a count. The integer division drops the last three digits, so a camera timestamp of 1234567
    // is stored as 1234.
    data.add_time_coordinate(builder.time_stamp(), pbc::coordinates::Time::Grabber,
                             pbc::coordinates::Time::UtcEpoch, false)
        .add_time_coordinate(timestamp / 1000, pbc::coordinates::Time::Device, pbc::coordinates::Time::Pts,
                             false)
        .add_time_coordinate(frame_id, pbc::coordinates::Time::Device, pbc::coordinates::Time::Count, false);
    // Codec, pixel format and size are written twice, into the data id and into the video
    // properties, and have to agree. A raw frame needs no earlier frame to be shown, hence the key
    // frame flag.
    pb::container::Media_message_builder(data.data())
        .data_id(raw_video_codec, pixel_format, checked_dimension(width), checked_dimension(height))
        .time_base(1, 1000000)
        .video()
        .codec_id(raw_video_codec)
        .height(height)
        .width(width)
        .key_frame(true)
        .pixel_format(pixel_format);
    return std::make_shared<cmp::msg::Base_type_safe>(builder.take_container());
}

// An empty path is reported as a bad parameter without a call to the camera.
api::Error load_camera_settings(api::Camera& camera, const std::string& path)
{
    if (path.empty())
        return errors::bad_parameter;
    return camera.load_camera_settings(path);
}

// Each property group starts from its default, takes a stored value if values are given, and is
// then added to the component. No camera is opened here; that waits for initialize().
Vimba_grabber::Vimba_grabber(const cmp::Property_id_to_value_map* values)
    : Component(values), branch_(cmp::prop::branch_property_definition(0)),
      stream_index_(cmp::prop::stream_index_property_definition(std::string("1"))),
      serial_number_(cmp::prop::serial_number_property_definition(std::string())),
      configuration_file_(cmp::prop::configuration_file_property_definition(std::string())),
      frame_queue_size_(cmp::prop::frame_queue_size_property_definition(2))
{
    using cmp::builtin::add_property_group;
    using cmp::builtin::read_stored_property_group;
    if (values)
    {
        // Stored values are read before the groups are added below, so the added properties start
        // from them and not from the defaults.
        read_stored_property_group<cmp::prop::Branch>(branch_, *values);
        read_stored_property_group<cmp::prop::Stream_index>(stream_index_, *values);
        read_stored_property_group<cmp::prop::Serial_number>(serial_number_, *values);
        read_stored_property_group<Vimba_configuration_file>(configuration_file_, *values);
        read_stored_property_group<Vimba_frame_queue_size>(frame_queue_size_, *values);
    }
    add_property_group<cmp::prop::Branch>(*this, branch_);
    add_property_group<cmp::prop::Stream_index>(*this, stream_index_);
    add_property_group<cmp::prop::Serial_number>(*this, serial_number_);
    add_property_group<Vimba_configuration_file>(*this, configuration_file_);
    add_property_group<Vimba_frame_queue_size>(*this, frame_queue_size_);
}

Vimba_grabber::~Vimba_grabber()
{
    // A camera that was never stopped is closed; capture must end first.
    stop();
    // The connected slot holds a bare this pointer, so the connection must not outlive the
    // grabber.
    frame_connection_.disconnect();
}

// Null before a camera is opened and again after stop().
api::Camera_ptr Vimba_grabber::camera() const
{
    return camera_;
}

// Logs a failure and returns it as false, so callers can test a call and report it in one step.
// Where the result is ignored, the failure is logged and the work goes on.
bool Vimba_grabber::check_error(api::Error code) const
{
    if (code == errors::success)
        return true;
    KELDO_LOG(Error, make_log_message(vimba_error_text(code)));
    return false;
}

bool Vimba_grabber::initialize(const cmp::Component_context&)
{
    // Values can change after construction, so every group is read again from the component's
    // properties before use.
    branch_.read_value(properties());
    stream_index_.read_value(properties());
    serial_number_.read_value(properties());
    configuration_file_.read_value(properties());
    frame_queue_size_.read_value(properties());

    stream_index_text_ = stream_index_.value().value();
    const std::string serial = serial_number_.value().value();
    const std::string configuration_file = configuration_file_.value().value();
    const std::uint32_t queue_size = frame_queue_size_.value().value();

    // Kept in a member, and not released by stop(), so the Vimba system stays started between runs
    // of this grabber.
    context_ = ext::vimba::Vimba_context::instance();
    if (!context_)
        throw Invalid_pointer();
    // A camera of an earlier initialize that was not stopped goes first.
    stop();
    api::Camera_ptr camera;
    if (!check_error(api::Vimba_system::get_instance().open_camera_by_id(serial, full_access, camera)))
        return false;
    // Stored as soon as the camera is open: if a later step returns false, the next initialize()
    // or the destructor still finds the camera and closes it through stop().
    camera_ = camera;
    observer_ = std::make_shared<ext::vimba::Vimba_frame_observer>(camera_);
    frame_connection_ = observer_->frame_signal.connect([this](api::Frame_ptr frame) { on_frame(frame); });

    api::Feature_ptr payload;
    if (!check_error(camera_->get_feature_by_name("PayloadSize", payload)))
        return false;
    std::int64_t payload_size = 0;
    if (!check_error(payload->get_value(payload_size)))
        return false;

    if (queue_size > maximum_queued_frames)
    {
        KELDO_LOG(Error,
                  make_log_message(format("frame_queue_size %s is more than the %s frames a grabber may "
                                          "queue",
                                          std::to_string(queue_size), std::to_string(maximum_queued_frames))
                                       .str()));
        return false;
    }
    // A zero or negative payload size becomes 0, which also keeps the cast to unsigned from
    // producing a huge number.
    const std::uint64_t frame_bytes = payload_size > 0 ? static_cast<std::uint64_t>(payload_size) : 0;
    // The 32-bit test comes first, so with at most 1000 frames the product cannot overflow 64
    // bits. For a payload of 6220800 bytes, 172 frames need 1069977600 bytes and pass, while 173
    // need 1076198400 and are refused.
    if (queue_size > 0 && (frame_bytes > std::numeric_limits<std::uint32_t>::max() ||
                           frame_bytes * queue_size > maximum_queued_bytes))
    {
        KELDO_LOG(Error, make_log_message(format("frame_queue_size %s frames of %s bytes is more than the %s "
                                                 "bytes a grabber may queue",
                                                 std::to_string(queue_size), std::to_string(frame_bytes),
                                                 std::to_string(maximum_queued_bytes))
                                              .str()));
        return false;
    }
    // Replaces the frames of an earlier run. A queue size of 0 leaves the list empty.
    frames_.assign(queue_size, nullptr);
    for (auto& frame : frames_)
    {
        frame = std::make_shared<api::Frame>(static_cast<std::uint32_t>(frame_bytes));
        // A failure here or in the announcement is logged for that frame only, and the loop goes
        // on with the next.
        if (!check_error(frame->register_observer(observer_)))
            continue;
        check_error(camera_->announce_frame(frame));
    }

    if (!configuration_file.empty())
    {
        // A FIFO, a device or a folder, or a file past the bound, is refused
        // before it is read, as a first load that failed: logged, and
        // initialize goes on (the camera API refuses it as well, on what it
        // opens, should it change meanwhile).
        const auto refusal = util::readable_file_refusal(configuration_file, api::camera_settings_size_bound);
        using Kind = util::File_read_failure::Kind;
        // Other refusals, such as a file that cannot be opened, fall through to the load below,
        // which reports its own error.
        if (refusal && (refusal->kind == Kind::Not_regular || refusal->kind == Kind::Too_large))
        {
            KELDO_LOG(Error, make_log_message(
                                 format("configuration_file '%s' %s: the settings are not loaded",
                                        configuration_file,
                                        util::read_failure_reason(*refusal, api::camera_settings_size_bound))
                                     .str()));
            return true;
        }
        // The file is loaded twice. A failed first load is only logged and initialize() still
        // returns true; once the first succeeds, the second load decides the result.
        if (check_error(load_camera_settings(*camera_, configuration_file)))
            return check_error(load_camera_settings(*camera_, configuration_file));
    }
    return true;
}

// Needs a successful initialize(). The order is capture engine, handler flag, frame queue and last
// the AcquisitionStart command, so the camera begins to send only when frames are waiting.
bool Vimba_grabber::start()
{
    if (!camera_ || !observer_)
        return false;
    if (!check_error(camera_->start_capture()))
        return false;
    {
        const std::lock_guard<std::mutex> lock(handler_mutex_);
        // Set before the first frame is queued: on_frame() returns without queuing a frame again
        // while this is false, so an early frame would drop out of circulation.
        capturing_ = true;
    }
    for (const auto& frame : frames_)
        if (frame)
            camera_->queue_frame(frame);
    api::Feature_ptr acquisition_start;
    if (!check_error(camera_->get_feature_by_name("AcquisitionStart", acquisition_start)))
        return false;
    return check_error(acquisition_start->run_command());
}

// Can be called at any time: without an open camera it does nothing and returns true. With one,
// errors do not end the sequence, so the camera is closed and released in any case.
bool Vimba_grabber::stop()
{
    if (!camera_)
        return true;
    {
        // Waits for a handler in progress; later ones leave the camera alone.
        const std::lock_guard<std::mutex> lock(handler_mutex_);
        capturing_ = false;
    }
    // Runs after the lock is released, so a handler that arrives during the shutdown can take the
    // mutex, see capturing_ as false and return.
    camera_->end_capture();
    api::Feature_ptr acquisition_stop;
    if (check_error(camera_->get_feature_by_name("AcquisitionStop", acquisition_stop)))
        acquisition_stop->run_command();
    // The frames are taken back from the camera before it is closed and the last references to
    // camera and observer held here are dropped.
    camera_->revoke_all_frames();
    camera_->flush_queue();
    camera_->close();
    camera_.reset();
    observer_.reset();
    buffers_->end_run();
    return true;
}

// Runs on the thread that delivers the frame and holds the mutex to the end, so stop() cannot
// close the camera between the conversion and the final queue_frame(). The mutex is not recursive:
// nothing called from here may call stop() on the same thread.
void Vimba_grabber::on_frame(const api::Frame_ptr& frame)
{
    const std::lock_guard<std::mutex> lock(handler_mutex_);
    if (!capturing_)
        return;
    try
    {
        std::int32_t status = api::frame_status_incomplete;
        // An incomplete frame is skipped without a log line; only a failing status query is
        // logged.
        if (check_error(frame->get_receive_status(status)) && status == api::frame_status_complete)
        {
            // The message holds its own copy of the image, so the camera may fill the frame again
            // while receivers still read the message.
            if (auto message = frame_to_base_type(stream_index_text_, instance_id(), frame, buffers_.get()))
                send(std::make_shared<cmp::msg::Base_type_safe_message>(std::move(message)), output_key);
            else
                KELDO_LOG(Error, std::string("Could not convert frame to basetype."));
        }
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, make_log_message(format("Could not convert frame to basetype: %s", e.what()).str()));
    }
    catch (...)
    {
        KELDO_LOG(Error, make_log_message("Could not convert frame to basetype: unknown exception"));
    }
    // Stands after the try block so that the frame returns to the queue whether it was sent,
    // skipped or failed to convert. Without it, the default queue of two frames would be used up
    // after two deliveries.
    camera_->queue_frame(frame);
}

} // namespace keldo::xtn::vimba
