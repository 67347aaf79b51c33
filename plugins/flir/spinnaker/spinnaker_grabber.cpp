// Spinnaker Grabber: opens one camera of the Spinnaker system by serial
// number at initialize, configures it once (user set, trigger, chunk data)
// and, from start to stop, sends every image of its grab loop unconverted as
// one video message on "output". Created from its discoverer's devices.
#include "spinnaker_frame_format.h"
#include "spinnaker_grabber_discoverer.h"
#include "spinnaker_grabber_properties.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/ext/flir/spinnaker/spinnaker_context.h"
#include "keldo/ext/flir/spinnaker/spinnaker_grabber.h"
#include "keldo/log/logger.h"
#include "keldo/required_value.h"
#include "keldo/run/simple_blocking_runnable.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace keldo::cmp::plg::flir::spinnaker
{
namespace
{

namespace sdk = ext::flir::spinnaker;

const std::string output_key = "output";
// The longest wait of one grab; a grab that ends sooner without an image
// sleeps out the rest, so a failing camera costs one attempt per second.
constexpr std::chrono::milliseconds grab_wait{1000};

// The grab loop: its stop also ends a pause in progress at once.
class Grab_runnable final : public run::Simple_blocking_runnable
{
  public:
    explicit Grab_runnable(std::function<bool()> grab_and_send)
        : Simple_blocking_runnable([this] { run_grab(); }), grab_and_send_(std::move(grab_and_send))
    {
    }

    void stop() override
    {
        end_running();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        Simple_blocking_runnable::stop();
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }

  private:
    void run_grab()
    {
        const auto begun = std::chrono::steady_clock::now();
        if (grab_and_send_())
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_until(lock, begun + grab_wait, [this] { return stopping_ || !is_running(); });
    }

    std::function<bool()> grab_and_send_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

const char* spinnaker_component_icon()
{
    // A machine-vision camera with a lens, on a 150 by 150 canvas.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"150\" height=\"150\" viewBox=\"0 0 150 150\">"
           "<rect x=\"5\" y=\"5\" width=\"140\" height=\"140\" rx=\"18\" fill=\"#f3f0e6\"/>"
           "<rect x=\"30\" y=\"40\" width=\"90\" height=\"70\" rx=\"8\" fill=\"#2c2c2c\"/>"
           "<circle cx=\"75\" cy=\"75\" r=\"26\" fill=\"#d4a017\"/>"
           "<circle cx=\"75\" cy=\"75\" r=\"15\" fill=\"#111111\"/>"
           "<circle cx=\"108\" cy=\"50\" r=\"4\" fill=\"#e04a2a\"/></svg>";
}

} // namespace

class Spinnaker_grabber final : public Plugin_component_implementation
{
  public:
    Spinnaker_grabber(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks),
          serial_number_(prop::serial_number_property_definition(std::string())),
          stream_index_(prop::stream_index_property_definition(std::string("1"))),
          userset_mode_policy_(userset_mode_policy_definition(default_userset_mode)),
          trigger_mode_policy_(trigger_mode_policy_definition(userset_trigger_mode)),
          trigger_source_policy_(trigger_source_policy_definition(userset_trigger_source))
    {
        if (!values)
            return;
        builtin::read_stored_property_group<prop::Serial_number>(serial_number_, *values);
        builtin::read_stored_property_group<prop::Stream_index>(stream_index_, *values);
        builtin::read_stored_property_group<Userset_mode_policy>(userset_mode_policy_, *values);
        builtin::read_stored_property_group<Trigger_mode_policy>(trigger_mode_policy_, *values);
        builtin::read_stored_property_group<Trigger_source_policy>(trigger_source_policy_, *values);
    }

    ~Spinnaker_grabber() override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        grabber_.reset();
        camera_.reset();
        context_.reset();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            spinnaker_grabber_type_name(), builtin::make_pipes({}),
            builtin::make_pipes(
                {{output_key, {message_type::base_type_safe()}, "Output", "Video messages."}}),
            message_processing_policy::Exclusive, "Spinnaker Grabber",
            "The Spinnaker Grabber captures video messages from a Spinnaker compatible camera.",
            {Component_keyword::discovery_only(), Component_keyword::video()}, spinnaker_component_icon());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        auto context = sdk::Spinnaker_context::instance();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            context_ = context;
        }
        const auto serials = context->serial_numbers();
        const std::string serial = required_value(serial_number_.value());
        bool found = false;
        for (const auto& candidate : serials)
            if (candidate == serial)
            {
                found = true;
                break;
            }
        if (!found)
            return false;

        auto sdk_camera = context->camera(serial);
        if (!sdk_camera)
            return false;
        {
            // The camera of an earlier initialize is de-initialised before
            // this one initialises it anew.
            const std::lock_guard<std::mutex> lock(mutex_);
            grabber_.reset();
            camera_.reset();
        }
        auto camera = sdk::make_spinnaker_camera(std::move(sdk_camera));
        auto grabber = std::make_shared<sdk::Spinnaker_grabber>(camera);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            camera_ = camera;
            grabber_ = grabber;
        }
        configure_camera(*camera);
        const auto access = camera->write();
        for (const auto& error : access->errors())
            KELDO_LOG(Warning, make_log_message(format("Initialization error: %s", error).str()));
        return true;
    }

    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        return {new Grab_runnable([this] { return grab_and_send(); })};
    }

    bool start() override
    {
        const auto camera = current_camera();
        if (!camera)
        {
            KELDO_LOG(Error, make_log_message("Cannot start: no camera was opened by initialize."));
            return false;
        }
        try
        {
            camera->write()->camera()->begin_acquisition();
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, make_log_message(format("Could not begin acquisition: %s", e.what()).str()));
        }
        return true;
    }

    bool stop() override
    {
        const auto camera = current_camera();
        if (!camera)
            return true;
        try
        {
            camera->write()->camera()->end_acquisition();
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, make_log_message(format("Could not end acquisition: %s", e.what()).str()));
        }
        return true;
    }

    void pipeline_started() override {}
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase&) override {}

    // One run of the grab loop; true when an image was sent.
    bool grab_and_send()
    {
        std::shared_ptr<sdk::Spinnaker_grabber> grabber;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            grabber = grabber_;
        }
        if (!grabber)
            return false;
        try
        {
            api::Image_ptr image;
            grabber->grab(image);
            const auto lock = lock_processing_shared();
            if (!image || !image->is_valid())
                return false;
            auto message = std::make_shared<msg::Base_type_safe>(frame_format_.make_frame_message(*image));
            image->release();
            send_output_message(std::make_unique<msg::Base_type_safe_message>(std::move(message)),
                                output_key);
            return true;
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error,
                      make_log_message(format("Error grabbing the Spinnaker image: %s", e.what()).str()));
        }
        return false;
    }

  private:
    std::shared_ptr<sdk::Spinnaker_camera_safe> current_camera() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return camera_;
    }

    void configure_camera(sdk::Spinnaker_camera_safe& camera)
    {
        frame_format_.source_id = instance_id();
        frame_format_.stream_index = required_value(stream_index_.value());
        const auto user_set =
            policy_value(userset_mode_policy_info(), required_value(userset_mode_policy_.value()));
        const auto mode =
            policy_value(trigger_mode_policy_info(), required_value(trigger_mode_policy_.value()));
        const auto source =
            policy_value(trigger_source_policy_info(), required_value(trigger_source_policy_.value()));
        const auto access = camera.write();
        access->load_user_set(static_cast<unsigned>(user_set));
        if (mode != userset_trigger_mode)
            access->configure_trigger(static_cast<unsigned>(mode), static_cast<unsigned>(source));
        access->enable_chunk_data();
    }

    // Guards the pointers against the grab loop's thread.
    mutable std::mutex mutex_;
    std::shared_ptr<sdk::Spinnaker_context> context_;
    std::shared_ptr<sdk::Spinnaker_camera_safe> camera_;
    std::shared_ptr<sdk::Spinnaker_grabber> grabber_;
    Spinnaker_frame_format frame_format_;
    prop::Text_property_definition_record serial_number_;
    prop::Text_property_definition_record stream_index_;
    prop::Text_property_definition_record userset_mode_policy_;
    prop::Text_property_definition_record trigger_mode_policy_;
    prop::Text_property_definition_record trigger_source_policy_;
};

} // namespace keldo::cmp::plg::flir::spinnaker

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::flir::spinnaker::Spinnaker_grabber)
KELDO_COMPONENT_PLUGIN_DISCOVERER_FACTORY(
    keldo::cmp::plg::flir::spinnaker::Spinnaker_grabber_discoverer_factory)
