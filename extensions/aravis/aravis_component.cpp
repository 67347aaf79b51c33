/*
 * Streams a camera opened through Aravis into a pipeline and lets clients list and write its
 * features by RPC. Initialization writes the stored values to the camera and wires its signals;
 * the runner then opens it, runs it and opens it again after a loss. Each opening puts an
 * Aravis_device into a slot that the component and the runner share, and the RPC handlers take
 * their device from there. Feature calls run on a separate thread with a bounded wait, so their
 * closures own what they use. In control mode the stored values are written, but nothing streams
 * and the RPC handlers do nothing.
 */
#include "aravis_component.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"
#include "keldo/ext/aravis/feature_properties.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/run/blocking_runnable_wrapper.h"

#include <algorithm>
#include <condition_variable>
#include <stdexcept>
#include <variant>

namespace keldo::xtn::aravis
{

using ext::aravis::Aravis_camera;
using ext::aravis::Aravis_device;

namespace
{

// Names the output pipe in aravis_component_info and the pipe on_frame sends to, so both places
// have to use the same text.
const std::string output_key = "output";
// The two menu ids are offered as properties by rpc_get_capabilities and recognised again by
// rpc_set, which handles them without touching the camera.
const std::string show_category_id = "show_category";
const std::string hide_category_id = "hide_category";
// How long a control request waits for its call to the camera.
constexpr std::chrono::milliseconds camera_call_wait{200};
// The pause between two attempts to open a camera that was lost.
constexpr std::chrono::seconds reopen_pause{1};

// A write the camera refused, told with the component's label; the text may
// quote the client's value.
std::string device_error_text(const std::string& label, const std::string& text)
{
    return label + ": error: " + log::client_text(text);
}

const cmp::Component_keyword& keyword_camera()
{
    // A function-local static is built on the first call, by one thread, so the returned reference
    // stays valid and does not depend on the initialization order of other files.
    static const cmp::Component_keyword keyword("camera", "Camera");
    return keyword;
}

const cmp::Component_keyword& keyword_genicam()
{
    static const cmp::Component_keyword keyword("genicam", "Genicam");
    return keyword;
}

// An empty optional makes value() throw std::bad_optional_access, so initialize ends with an
// exception instead of going on without a setting. The result refers into the argument, which has
// to outlive it.
template <typename T> const T& required(const std::optional<T>& value)
{
    return value.value();
}

// A choice property over the names, the first one as its value; nothing
// when there are none or it cannot be made.
void add_category_choice(cmp::Property_container& container, const std::string& id, Message_text display_name,
                         Message_text description, const std::vector<std::string>& names)
{
    // Below, names.front() is the choice's first value, and front() on an empty vector is
    // undefined behaviour.
    if (names.empty())
        return;
    cmp::prop::Text_property_definition_record::Choices choices;
    for (const auto& name : names)
        choices.push_back({name, "", ""});
    // A choice that cannot be built is left out, and the rest of the feature listing goes on
    // without it.
    try
    {
        const cmp::prop::Text_property_definition_record record(id, std::move(display_name),
                                                                std::move(description), std::nullopt,
                                                                names.front(), std::move(choices));
        if (auto property = record.create_property())
            container.add_property(id, std::move(property));
    }
    catch (const std::exception&)
    {
    }
}

} // namespace

const cmp::Component_info& aravis_component_info()
{
    // The type name given here is the one Aravis_component_factory compares with, and the same
    // info object is handed to the RPC manager.
    static const cmp::Component_info info(
        "keldo::xtn::aravis::Aravis_component",
        cmp::builtin::make_pipes({{"input", {"base_type_safe"}, "Input", "Input."}}),
        cmp::builtin::make_pipes({{output_key, {"base_type_safe"}, "Output", "Output."}}),
        cmp::message_processing_policy::Exclusive, "Genicam Component",
        "The Genicam (USB3/GigE Vision) Component...",
        {cmp::Component_keyword::discovery_only(), keyword_genicam(), cmp::Component_keyword::rpc(),
         cmp::Component_keyword::video(), keyword_camera()},
        aravis_component_icon());
    return info;
}

// The blocking runnable: runs the camera until it is stopped. A camera that
// was lost (Control_lost), or that could not be opened (Open_failed: away
// when the pipeline starts), has its run ended and is opened again, a pause
// apart, until it answers and streams again: the component's restart rule,
// which needs no stop and start of the pipeline. The stop lets the
// component's device go before the run releases the camera.
//
// It runs as a Blocking_runnable_wrapper: each start is rearmed first, so a
// stop ends only the start under way (or the one about to begin), never a
// later one, however late the engine's stops come. Each run of the camera is
// armed under the runner's lock after the stop flag is checked, so a stop
// either keeps the run from beginning or ends it.
class Aravis_component::Camera_runner
{
  public:
    // Construction takes two steps because track_foreign needs a weak_ptr, which exists only once
    // a shared_ptr owns the runner. The slot captures the raw pointer: a shared_ptr in it would
    // close a cycle from runner to camera to signal and back, and neither would ever be freed.
    static std::shared_ptr<Camera_runner> make(std::shared_ptr<Device_slot> device,
                                               std::shared_ptr<Aravis_camera> camera)
    {
        // The constructor is private, so std::make_shared could not call it; plain new inside a
        // member can.
        std::shared_ptr<Camera_runner> runner(new Camera_runner(std::move(device), std::move(camera)));
        // Tracked: a loss that Aravis reports on its own thread while the
        // runner goes keeps it alive for that call.
        runner->event_connection_ = runner->camera_->event_signal().connect(
            Aravis_camera::Event_signal::slot_type([raw = runner.get()](Aravis_camera::Event_type event)
                                                   { raw->on_event(event); })
                .track_foreign(std::weak_ptr<Camera_runner>(runner)));
        return runner;
    }

    // Called by the wrapper ahead of start. Clearing reopening_ as well keeps a loss from an
    // earlier start from making this one loop after a run that ended normally.
    void rearm()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = false;
        reopening_ = false;
    }

    // Repeats runs of the camera until a stop, or until a run ends with no loss pending. For a
    // camera that is away, Open_failed sets reopening_, the run ends, the wait lasts one second
    // and the next run tries again; once Stream_created clears the flag, a run that simply ends
    // also ends the loop.
    void start()
    {
        for (;;)
        {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (stopped_)
                    break;
                camera_->rearm();
            }
            // Runs without mutex_ held, because on_event and stop both lock it while the run is
            // under way; holding it here would block them until the run ended.
            camera_->run();
            // The run is over, so its device leaves the slot and RPC calls during the pause find
            // none.
            device_->drop();
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate form returns the value of stopped_: true leaves the loop at once,
            // false after the full second goes round again. A spurious wake-up therefore neither
            // shortens the pause nor ends the loop.
            if (stopped_ || !reopening_ || wake_.wait_for(lock, reopen_pause, [&] { return stopped_; }))
                break;
        }
    }

    // The flag is set under the mutex before the wake-up, so a start that has just tested it and
    // is about to sleep cannot miss the stop. The camera is stopped last and outside the lock,
    // since ending a run may bring events that lock mutex_ in on_event.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        device_->drop();
        camera_->stop();
    }

  private:
    Camera_runner(std::shared_ptr<Device_slot> device, std::shared_ptr<Aravis_camera> camera)
        : device_(std::move(device)), camera_(std::move(camera))
    {
    }

    // Turns camera events into the decision start takes after a run. The component connected its
    // own handler in initialize, before this one was connected, so on_camera_event has already
    // logged the event when this runs.
    void on_event(Aravis_camera::Event_type event)
    {
        if (event == Aravis_camera::Event_type::Stream_created)
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            reopening_ = false;
            return;
        }
        if (event != Aravis_camera::Event_type::Control_lost && event != Aravis_camera::Event_type::Open_failed)
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // After a stop, a loss must not ask for another opening; the stop itself is already
            // ending the run.
            if (stopped_)
                return;
            reopening_ = true;
        }
        // A camera away at the start, or away again, is opened again as a
        // lost one is; a run that opened nothing ends by itself.
        if (event == Aravis_camera::Event_type::Control_lost)
            camera_->stop(); // ends this run; start opens the camera again
    }

    // The same slot object the component holds, so a drop here is seen at once by the component's
    // RPC handlers.
    std::shared_ptr<Device_slot> device_;
    std::shared_ptr<Aravis_camera> camera_;
    boost::signals2::scoped_connection event_connection_;
    // Guards stopped_ and reopening_, and is also what wake_ waits with. The camera's rearm is
    // called under it, but its run and stop are not.
    std::mutex mutex_;
    std::condition_variable wake_;
    // Set by a stop, cleared by the rearm of the next start.
    bool stopped_ = false;
    // The camera was lost and has not streamed since.
    bool reopening_ = false;
};

void Aravis_component::Device_slot::set(std::shared_ptr<Aravis_device> device, std::string device_id)
{
    // Declared before the lock, so it is destroyed after the lock is released: if this was the
    // last reference, the old device's destructor runs without mutex_ held and cannot hold up a
    // concurrent get.
    std::shared_ptr<Aravis_device> previous;
    std::lock_guard<std::mutex> lock(mutex_);
    previous = std::move(device_);
    device_ = std::move(device);
    device_id_ = std::move(device_id);
}

// Empties the device but leaves device_id_ as it was, so get may return a null pointer together
// with the last id. Callers have to test the pointer, not the id. Dropping an empty slot does
// nothing.
void Aravis_component::Device_slot::drop()
{
    std::shared_ptr<Aravis_device> previous;
    std::lock_guard<std::mutex> lock(mutex_);
    previous = std::move(device_);
}

std::pair<std::shared_ptr<Aravis_device>, std::string> Aravis_component::Device_slot::get() const
{
    // Both values are copied under one lock, so the id belongs to the device returned with it. The
    // copied shared_ptr keeps the device alive for a caller even when a stop drops it from the
    // slot meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);
    return {device_, device_id_};
}

// Each property group starts from its default, takes over a stored value where there is one, and
// is then registered with the component. A null values pointer leaves the defaults and an empty
// stored_values_.
Aravis_component::Aravis_component(const cmp::Property_id_to_value_map* values,
                                   std::shared_ptr<Aravis_options> options)
    : Component(values), hardware_id_(cmp::prop::hardware_id_property_definition("")),
      camera_mode_(camera_mode_property_definition(Aravis_component_mode_policy::capture)),
      stream_index_(cmp::prop::stream_index_property_definition(std::string("1"))),
      branch_(cmp::prop::branch_property_definition(0)),
      pixel_format_(cmp::prop::pixel_format_property_definition(
          "Pixel Format", "Pixel format used for the video stream.", -1, {})),
      media_codec_(cmp::prop::media_codec_property_definition(
          "Media Codec", "Encoding format used for the media stream.", 0, {})),
      refusals_(std::chrono::minutes(1),
                [this](const log::Counting_throttle::Report& report)
                {
                    if (report.closing)
                        return;
                    std::string text;
                    {
                        // The text is copied under the lock and logged after it, so
                        // on_stream_refused does not wait for the log.
                        const std::lock_guard<std::mutex> lock(refusal_mutex_);
                        text = refusal_text_;
                    }
                    // With a count of 5 and a total of 12 the line ends in " (5 times, 12 in
                    // all)"; a single refusal gets no suffix.
                    if (report.count > 1)
                        text += format(" (%s times, %s in all)", std::to_string(report.count),
                                       std::to_string(report.total))
                                    .str();
                    KELDO_LOG(Error, make_log_message(text));
                }),
      camera_calls_(camera_call_wait), rpc_manager_(aravis_component_info(), &properties()),
      options_(std::move(options))
{
    using cmp::builtin::read_stored_property_group;
    if (values)
    {
        read_stored_property_group<cmp::prop::Hardware_id>(hardware_id_, *values);
        read_stored_property_group<Aravis_component_mode_policy>(camera_mode_, *values);
        read_stored_property_group<cmp::prop::Stream_index>(stream_index_, *values);
        read_stored_property_group<cmp::prop::Branch>(branch_, *values);
        read_stored_property_group<cmp::prop::Pixel_format>(pixel_format_, *values);
        read_stored_property_group<cmp::prop::Media_codec>(media_codec_, *values);
        // The whole map is kept, not just the groups read above, because apply_stored_values
        // writes the camera's features from it again on later openings.
        stored_values_ = *values;
    }
    using cmp::builtin::add_property_group;
    add_property_group<cmp::prop::Hardware_id>(*this, hardware_id_);
    add_property_group<Aravis_component_mode_policy>(*this, camera_mode_);
    add_property_group<cmp::prop::Stream_index>(*this, stream_index_);
    add_property_group<cmp::prop::Branch>(*this, branch_);
    add_property_group<cmp::prop::Pixel_format>(*this, pixel_format_);
    add_property_group<cmp::prop::Media_codec>(*this, media_codec_);

    // The handlers capture this, which holds because rpc_manager_ is a member and goes with the
    // component. rpc_get_capabilities catches and logs its own exceptions, while those from
    // call_camera leave rpc_set and reach the manager.
    rpc_manager_.set_method(
        "get_capabilities",
        [this](const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response)
        { rpc_get_capabilities(request, response); },
        cmp::msg::Rpc_manager::get_capabilities_method_info());
    rpc_manager_.set_method(
        "set",
        [this](const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response)
        { rpc_set(request, response); },
        cmp::msg::Rpc_manager::set_property_value_method_info());
}

Aravis_component::~Aravis_component()
{
    // No slot may run on a component that is going.
    device_->drop();
    refusal_connection_.disconnect();
    event_connection_.disconnect();
    frame_connection_.disconnect();
}

// Null while no camera is open: before the first opening, between two runs and after a stop.
std::shared_ptr<Aravis_device> Aravis_component::device() const
{
    return device_->get().first;
}

// Reads the settings, writes the stored values to the camera and, outside control mode, prepares
// an Aravis_camera with its signals connected. Streaming starts later, in the runnable from
// create_blocking_runnables, which needs the camera_ set here.
bool Aravis_component::initialize(const cmp::Component_context&)
{
    hardware_id_.read_value(properties());
    camera_mode_.read_value(properties());
    stream_index_.read_value(properties());
    branch_.read_value(properties());
    pixel_format_.read_value(properties());
    media_codec_.read_value(properties());

    const std::string hardware_id = required(hardware_id_.value());
    const std::string stream_index = required(stream_index_.value());
    const auto mode = aravis_mode_policy_info().value_from_storage_string(required(camera_mode_.value()));
    camera_mode_value_ = mode;

    // Done ahead of the mode test, so control mode writes the features too. The device used for it
    // is local to write_stored_values and is gone on return, before a run opens the camera for
    // streaming.
    const bool written = write_stored_values(hardware_id);
    if (mode == static_cast<std::int32_t>(Aravis_component_mode_policy::control))
        return true;

    // When initialize runs again, a runner may still hold the previous camera; cutting its signals
    // first keeps its frames and events from mixing with the new camera's.
    frame_connection_.disconnect();
    event_connection_.disconnect();
    refusal_connection_.disconnect();
    camera_lost_ = false;
    // The camera that the first run opens has them already.
    values_on_camera_ = written;
    auto camera = std::make_shared<Aravis_camera>(hardware_id);
    auto& format = camera->frame_format();
    format.source_id = instance_id();
    format.stream_index = stream_index;
    const std::int32_t pixel_format = required(pixel_format_.value());
    const std::int32_t media_codec = required(media_codec_.value());
    // The two groups mark "no override" differently: -1 for the pixel format, 0 for the codec,
    // each being the default set in the constructor. A pixel format of 0 would be passed on as an
    // override.
    format.pixel_format_override =
        pixel_format == -1 ? std::nullopt : std::optional<std::int32_t>(pixel_format);
    format.codec_override = media_codec == 0 ? std::nullopt : std::optional<std::int32_t>(media_codec);
    frame_connection_ = camera->frame_signal().connect([this](std::shared_ptr<cmp::msg::Base_type_safe> frame)
                                                       { on_frame(std::move(frame)); });
    // The camera is captured as a raw pointer: a shared_ptr held by a slot of its own signal would
    // keep it alive for good. The pointer is valid whenever the slot runs, as the camera is then
    // emitting the event.
    event_connection_ = camera->event_signal().connect(
        [this, raw = camera.get()](Aravis_camera::Event_type event) { on_camera_event(*raw, event); });
    // The signal carries no id, so the configured one is captured by value for the message.
    refusal_connection_ =
        camera->refusal_signal().connect([this, hardware_id](const std::string& reason, bool in_use)
                                         { on_stream_refused(hardware_id, reason, in_use); });
    camera_ = std::move(camera);
    return true;
}

// Returns whether the camera's features could be read, which initialize stores in
// values_on_camera_. Without a camera the call below still runs; if it finds no features it
// returns false, and the first opening writes the values instead.
bool Aravis_component::write_stored_values(const std::string& hardware_id)
{
    Aravis_device device(hardware_id);
    if (!device.device())
        KELDO_LOG(Warning, make_log_message(format("no camera could be opened by the hardware id '%s'; no "
                                                   "feature is written",
                                                   log::client_text(hardware_id))
                                                .str()));
    return apply_stored_values(device);
}

// True means the features were readable, not that each value was accepted: a refused write is
// logged through the error signal and does not change the result.
bool Aravis_component::apply_stored_values(Aravis_device& device)
{
    // Scoped to this call, so the logging slot is gone on return and later errors of the same
    // device, such as those of rpc_set, are not logged twice.
    const boost::signals2::scoped_connection errors = device.error_signal().connect(
        [label = label().str()](std::string& text) { KELDO_LOG(Error, device_error_text(label, text)); });
    ext::aravis::Feature_settings_applier().apply(device, stored_values_);
    // A camera whose features could not be read has none of the values.
    return !device.features().empty();
}

// Has to follow initialize, which sets the mode and the camera; outside control mode a missing
// camera throws. The three closures share one runner, and the runner shares the slot and the
// camera, so these stay alive as long as the engine holds the runnable.
cmp::Component::Blocking_runnables Aravis_component::create_blocking_runnables(const cmp::Component_context&)
{
    if (camera_mode_value_ == static_cast<std::int32_t>(Aravis_component_mode_policy::control))
        return {};
    if (!camera_)
        throw Invalid_pointer();
    auto runner = Camera_runner::make(device_, camera_);
    return {std::make_shared<run::Blocking_runnable_wrapper>(
        [runner] { runner->start(); }, [runner] { runner->stop(); }, [runner] { runner->rearm(); })};
}

bool Aravis_component::process_message_exclusive(const std::string&, const Input_message& message,
                                                 const cmp::Delivery_record&)
{
    if (camera_mode_value_ == static_cast<std::int32_t>(Aravis_component_mode_policy::control))
        return true;
    // The cast's result is dropped: input messages are not forwarded, and what leaves on the
    // output pipe comes from on_frame.
    cmp::message_cast<cmp::msg::Base_type_safe_message>(message);
    return true;
}

void Aravis_component::on_frame(std::shared_ptr<cmp::msg::Base_type_safe> frame)
{
    send(std::make_shared<cmp::msg::Base_type_safe_message>(std::move(frame)), output_key);
}

// Keeps the device slot, the settings flags and the log in step with the camera. camera_lost_
// remembers a loss that was told, so one loss followed by ten failed openings gives one Error, and
// the next stream one Info or Error.
void Aravis_component::on_camera_event(Aravis_camera& camera, Aravis_camera::Event_type event)
{
    switch (event)
    {
    case Aravis_camera::Event_type::Camera_created:
    {
        // Wraps the camera the run has just opened instead of opening a second one. The features
        // have to be loaded before the values are applied, as an empty feature list counts as
        // settings not written.
        auto device = std::make_shared<Aravis_device>(camera.arv_camera());
        device->load_features();
        // A camera opened again (after a loss, a restart of its own, STOP and
        // START) may be back at its power-on settings: the pipeline's values
        // are written again before its stream is made, as initialize writes
        // them.
        if (!values_on_camera_.exchange(false))
            settings_missing_ = !apply_stored_values(*device);
        // The device is published after the values are written, so an rpc_set cannot reach it
        // earlier and have its write overwritten by a stored value.
        device_->set(std::move(device), camera.device_id());
        break;
    }
    case Aravis_camera::Event_type::Stream_created:
        // True only after a loss or a failed opening was told, so an ordinary first start logs
        // nothing. The settings_missing_ read below was set at the Camera_created of this opening,
        // unless the values were already on the camera.
        if (camera_lost_.exchange(false))
        {
            const std::string id = log::client_text(camera.device_id());
            if (settings_missing_)
                KELDO_LOG(Error, make_log_message(format("the camera '%s' answers again, but the pipeline's "
                                                         "settings could not be written to it: it streams "
                                                         "at its own settings",
                                                         id)
                                                      .str()));
            else
                KELDO_LOG(Info,
                          make_log_message(format("the camera '%s' answers again and streams", id).str()));
        }
        break;
    case Aravis_camera::Event_type::Control_lost:
        // On the thread on which Aravis saw the loss; the runner ends the run
        // and opens the camera again once it answers.
        if (!camera_lost_.exchange(true))
            KELDO_LOG(Error,
                      make_log_message(format("the camera '%s' stopped answering (control lost); it is "
                                              "opened again once it answers",
                                              log::client_text(camera.device_id()))
                                           .str()));
        break;
    case Aravis_camera::Event_type::No_frames:
    {
        // On the camera's run thread; told once until a frame comes.
        const auto failed = camera.failed_buffers();
        // With 3 failed buffers the text gains " (3 buffers came incomplete)"; with none the
        // suffix is empty, which points to a camera that sends nothing rather than to frames
        // damaged on the way.
        KELDO_LOG(
            Warning,
            make_log_message(
                format("the camera '%s' streams but has sent no frame for %s s%s; nothing is recorded "
                       "from it until it does (a camera that waits for a trigger sends none)",
                       log::client_text(camera.device_id()),
                       std::to_string(Aravis_camera::no_frame_limit.count()),
                       failed == 0 ? std::string()
                                   : format(" (%s buffers came incomplete)", std::to_string(failed)).str())
                    .str()));
        break;
    }
    case Aravis_camera::Event_type::Frames_resumed:
        KELDO_LOG(
            Info,
            make_log_message(
                format("the camera '%s' sends frames again", log::client_text(camera.device_id())).str()));
        break;
    case Aravis_camera::Event_type::Open_failed:
        // Told once, as a loss is, however many openings fail after it.
        if (!camera_lost_.exchange(true))
            KELDO_LOG(Error, make_log_message(format("the camera '%s' cannot be opened (it is away or does not "
                                                     "answer); it is opened again once it answers",
                                                     log::client_text(camera.device_id()))
                                                  .str()));
        break;
    }
}

// Stores the latest refusal and counts it; the throttle's handler from the constructor does the
// logging. Repeated refusals are thus gathered into one line that quotes the most recent reason.
void Aravis_component::on_stream_refused(const std::string& camera_id, const std::string& reason, bool in_use)
{
    const std::string camera = log::client_text(camera_id);
    {
        const std::lock_guard<std::mutex> lock(refusal_mutex_);
        refusal_text_ = in_use ? format("the camera '%s' is in use: another controller has it, so it streams "
                                        "nothing here (%s)",
                                        camera, log::client_text(reason))
                                     .str()
                               : format("no stream could be made for the camera '%s': %s", camera,
                                        log::client_text(reason))
                                     .str();
    }
    // Counted after the text is stored, so a report finds this refusal's text, and outside the
    // lock, because the report handler takes refusal_mutex_ itself and std::mutex cannot be locked
    // twice by one thread.
    refusals_.count();
}

// Hands the call to the camera calls' thread and waits up to camera_call_wait, 200 ms. Returning
// normally means the call has finished. After a Pending outcome it is still running while the
// exception unwinds the caller, so a call must own its captures and not refer to the caller's
// locals.
void Aravis_component::call_camera(const std::string& what, Camera_calls::Call call)
{
    // The RPC manager puts the component's label before the texts it reports.
    switch (camera_calls_.run(std::move(call)))
    {
    case Camera_calls::Outcome::Done:
        return;
    case Camera_calls::Outcome::Busy:
        throw std::runtime_error(
            format("%s is refused: an earlier call to the camera is still under way", what).str());
    case Camera_calls::Outcome::Pending:
    {
        const auto text =
            format("the camera has not answered %s within %s ms; the call goes on and its result "
                   "is logged",
                   what, std::to_string(camera_calls_.wait().count()))
                .str();
        // Logged as well as thrown, so the log has a line that the late result can be matched to;
        // a Busy refusal is only thrown.
        KELDO_LOG(Warning, make_log_message(text));
        throw std::runtime_error(text);
    }
    }
}

void Aravis_component::process_control_message(keldo::pb::controlmessages::v1::MessageBase& message)
{
    rpc_manager_.process_control_message(message);
}

// In control mode, or with no camera open, the response stays without properties and method
// descriptions. A listing that is refused or late ends the same way, with the reason in the log.
void Aravis_component::rpc_get_capabilities(const cmp::msg::Rpc_request&, cmp::msg::Rpc_response& response)
{
    if (camera_mode_value_ == static_cast<std::int32_t>(Aravis_component_mode_policy::control))
        return;
    const auto [device, device_id] = device_->get();
    if (!device)
        return;
    try
    {
        // Made on the camera calls' thread, which alone uses the device's
        // records while the camera is open.
        auto definitions = std::make_shared<
            std::vector<keldo::pb::controlmessages::v1::PipelineComponentPropertyDefinition>>();
        // The captures are copies or shared pointers because the listing may outlast this
        // function. A late call then fills a vector it still co-owns, and nobody reads it, as
        // call_camera has thrown.
        call_camera(
            "the listing of its features",
            [device = device, device_id = device_id, options = options_,
             definitions](const Camera_calls::Report&)
            {
                const auto shown_categories = options->categories(device_id);
                std::vector<std::string> shown;
                std::vector<std::string> hidden;
                for (const auto& feature : device->features())
                {
                    if (!std::holds_alternative<ext::aravis::Category_value>(feature.value))
                        continue;
                    // The binary search needs the categories in ascending order, so
                    // options->categories has to return them sorted.
                    if (std::binary_search(shown_categories.begin(), shown_categories.end(), feature.name))
                        shown.push_back(feature.name);
                    else
                        hidden.push_back(feature.name);
                }
                cmp::Simple_property_container container;
                // The lists are crosswise: what is hidden can be shown and the reverse. With
                // categories A, B and C of which B is shown, the first choice offers A and C, the
                // second B; if none is shown, the second choice is left out.
                add_category_choice(container, show_category_id, "Show category",
                                    "show the category in the menu.", hidden);
                add_category_choice(container, hide_category_id, "Hide category",
                                    "hide the category in the menu.", shown);
                // Limits the listed features to the shown categories.
                ext::aravis::Feature_filter filter;
                filter.categories.insert(shown_categories.begin(), shown_categories.end());
                ext::aravis::add_feature_properties(container, *device, filter);
                // Each id gets a new, empty definition, which to_property_definition fills in
                // place.
                for (const auto& id : container.get_property_ids())
                    cmp::pb::to_property_definition(id, *container.get_property(id),
                                                    definitions->emplace_back());
            });
        // Reached only when the call has finished, so the other thread no longer writes to the
        // vector. Swap exchanges each definition with the empty one just added to the response.
        for (auto& definition : *definitions)
            response.add_properties()->Swap(&definition);
        rpc_manager_.add_method_descriptions(response);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, make_log_message(format("Error on rpc %s", e.what()).str()));
    }
}

// Takes the id from argument 0 and the value from argument 1; further arguments are ignored. Fewer
// than two, no open camera or control mode end the call without an error in the response.
void Aravis_component::rpc_set(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response&)
{
    if (camera_mode_value_ == static_cast<std::int32_t>(Aravis_component_mode_policy::control))
        return;
    const auto [device, device_id] = device_->get();
    if (!device || request.args_size() < 2)
        return;
    const std::string& id = request.args(0);
    const std::string& value = request.args(1);
    // The three texts come from the client (the reply from the camera): each
    // is quoted on the one log line, escaped.
    const auto reply_text = [id = log::client_text(id), value = log::client_text(value),
                             label = label().str()](const std::string& reply)
    { return label + ": " + id + ": req: " + value + "  rep: " + log::client_text(reply); };
    // Menu choices change the options kept under the device's id and involve no camera call; they
    // take effect at the next listing.
    if (id == show_category_id || id == hide_category_id)
    {
        if (id == show_category_id)
            options_->show_category(device_id, value);
        else
            options_->hide_category(device_id, value);
        KELDO_LOG(Info, reply_text(value));
        return;
    }
    // The id and value are references into the request, but naming them in the capture list copies
    // the strings, so the write can go on after the request is gone.
    call_camera(
        format("the write of '%s'", log::client_text(id)).str(),
        [device = device, id, value, reply_text, label = label().str()](const Camera_calls::Report& report)
        {
            // The slot refers to report and label, which live as long as this call; the scoped
            // connection is cut before they go.
            const boost::signals2::scoped_connection errors = device->error_signal().connect(
                [&](std::string& text) { report(log::Severity::Error, device_error_text(label, text)); });
            // This line is reported after a refused write as well, behind its error, with
            // "unknown" when no reply came. Writing 4 to Gain on a component labelled cam gives
            // "cam: Gain: req: 4  rep: 4".
            report(log::Severity::Info, reply_text(device->set_feature_value(id, value).value_or("unknown")));
        });
}

std::shared_ptr<cmp::Component>
Aravis_component_factory::create_component(const std::string& type_id,
                                           const cmp::Property_id_to_value_map* values)
{
    // A null result tells the caller that the type is not made here. Components from one factory
    // share options_, so a category shown through one of them is also shown by another that uses
    // the same device id.
    if (type_id != aravis_component_info().type_name())
        return nullptr;
    return std::make_shared<Aravis_component>(values, options_);
}

} // namespace keldo::xtn::aravis
