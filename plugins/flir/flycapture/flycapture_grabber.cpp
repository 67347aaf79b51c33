// FlyCapture Grabber: opens one FLIR (Point Grey) camera of the FlyCapture bus
// by serial number, configures it from its properties and sends every image
// of the camera's capture thread as one video message on "output" (the six
// images of a Ladybug camera as one multi-image message).
#include "flycapture_frame_message.h"
#include "flycapture_image_source.h"
#include "flycapture_settings.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/log/log_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/run/simple_blocking_runnable.h"

#include <memory>
#include <optional>
#include <string>

namespace keldo::cmp::plg::flir::flycapture
{

namespace
{

// This key names both the pipe declared in static_component_info and the target of the send in
// handle_image, so the two cannot drift apart.
const std::string output_key = "output";
// The value of get_state() at which handle_image passes images on; an image that arrives in
// another state is dropped without a log line.
constexpr std::int32_t running_state = 3;

const char* flycapture_icon()
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"150\" height=\"150\" viewBox=\"0 0 150 150\"><image width=\"150\" height=\"150\" "
           "xlink:href=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
           "+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==\"/></svg>";
}

// Ends capture when the host stops the component's runnables, which it does
// before it takes the exclusive processing lock for stop: the capture thread
// may be waiting for the shared lock, and stopping capture waits for it.
class Capture_end_runnable final : public run::Simple_blocking_runnable
{
  public:
    // The base class gets an empty callable because this runnable has no work of its own; it
    // exists for the call that its stop makes.
    explicit Capture_end_runnable(std::function<void()> end_capture)
        : Simple_blocking_runnable([] {}, 0.5), end_capture_(std::move(end_capture))
    {
    }

    void stop() override
    {
        end_capture_();
        Simple_blocking_runnable::stop();
    }

  private:
    std::function<void()> end_capture_;
};

} // namespace

class Flycapture_grabber final : public Plugin_component_implementation
{
  public:
    // settings_ is built from the serial numbers that shared_ finds, so shared_ must stay declared
    // before it. The list of cameras is taken once, here: a camera plugged in later is not offered
    // by this instance.
    Flycapture_grabber(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), shared_(Flycapture_shared::instance()),
          settings_(shared_->camera_serial_numbers())
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group<prop::Stream_index>(*this, settings_.stream_index);
        builtin::add_property_group_by<Flycapture_specific_properties>(
            [this] { settings_.specific.add_properties(*this); });
        // One group for each name in camera_property_group_names. They share one C++ class, so
        // type_name supplies a distinct name for each.
        for (const auto& group : settings_.groups)
            builtin::add_named_property_group(group.type_name(), [&] { group.add_properties(*this); });
        builtin::add_property_group<prop::Branch>(*this, settings_.branch);
    }

    // source_ is declared first and would otherwise be destroyed last. The reset destroys it while
    // settings_, stream_index_text_ and failures_, which handle_image uses, still exist.
    ~Flycapture_grabber() override { source_.reset(); }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::flir::flycapture::Flycapture_grabber", {},
            builtin::make_pipes(
                {{output_key,
                  {message_type::base_type_safe()},
                  "Output",
                  "Video messages from a Flycapture compatible camera in a raw format."}}),
            2, "Flycapture Grabber",
            "The Flycapture Grabber captures video messages from a Flycapture compatible camera.",
            {Component_keyword::video()}, flycapture_icon());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        auto& properties = property_access();
        settings_.stream_index.read_text_value(properties);
        settings_.specific.read_values(properties);
        for (auto& group : settings_.groups)
            group.read_values(properties);
        settings_.branch.read_unsigned_value(properties);
        // Kept as text for the capture thread, which puts it into each message; an unset index
        // becomes an empty string.
        stream_index_text_ = settings_.stream_index.value().value_or(std::string());
        // The old source goes first because its destructor disconnects the camera, and the new one
        // may be about to connect to the same camera. The new source gets its own copy of
        // settings_, so a later property change reaches the camera at the next initialize.
        source_.reset();
        source_ = std::make_unique<Flycapture_image_source>(settings_);
        source_->image_handler = [this](api::Image* image, std::optional<float> frame_rate)
        { handle_image(image, frame_rate); };
        return source_->initialize();
    }

    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        // The lambda looks at source_ when it runs, so it acts on the source of the latest
        // initialize and does nothing when there is none. It refers to this object, which must
        // outlive the runnable's stop.
        return {new Capture_end_runnable(
            [this]
            {
                if (source_)
                    source_->end_capture();
            })};
    }

    bool start() override { return source_ && source_->start(); }
    bool stop() override { return !source_ || source_->stop(); }

    // On the capture thread, once per image. Nothing is thrown back into the
    // camera interface: failures are logged.
    void handle_image(api::Image* image, std::optional<float> frame_rate)
    {
        try
        {
            // Held until the function returns, so that the state check and the send fall under the
            // same lock.
            const auto lock = lock_processing_shared();
            if (get_state() != running_state)
                return;
            if (!image)
            {
                KELDO_LOG(Error, make_log_message("Error grabbing image from the source."));
                return;
            }
            auto message = settings_.specific.use_as_ladybug_multi_image
                               ? make_flycapture_multi_image_message(stream_index_text_, instance_id(),
                                                                     frame_rate, *image)
                               : make_flycapture_video_message(stream_index_text_, instance_id(), frame_rate,
                                                               *image);
            // The multi-image maker returns empty for an unmapped or YUV format and has already
            // written its console line, so the image is skipped quietly.
            if (!message)
                return;
            send_output_message(std::make_unique<msg::Base_type_safe_message>(std::move(message)), output_key);
        }
        catch (const std::exception& e)
        {
            // A fault that hits each image would recur at the frame rate; failures_, set to five
            // seconds, decides which of them are logged.
            std::uint32_t multiplicity = 0;
            if (failures_.check(multiplicity))
                KELDO_LOG(Error, make_log_message(
                                     format("Could not send the Flycapture image: %s", e.what()).str()));
        }
    }

  private:
    std::unique_ptr<Image_source> source_;
    std::shared_ptr<Flycapture_shared> shared_;
    Flycapture_grabber_settings settings_;
    std::string stream_index_text_;
    log::Log_throttle failures_{boost::posix_time::seconds(5)};
};

} // namespace keldo::cmp::plg::flir::flycapture

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::flir::flycapture::Flycapture_grabber)
