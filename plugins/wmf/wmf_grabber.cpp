// Media Foundation Grabber: captures a video capture device (or a media file
// named with "file://") and sends every frame it reads on "output" as one
// video message. Its devices and modes come from its discoverer.
#include "wmf_camera.h"
#include "wmf_grabber_discoverer.h"
#include "wmf_grabber_info.h"
#include "wmf_grabber_properties.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/held_delivery.h"
#include "keldo/cmp/plg/plugin_backend_export.h"
#include "keldo/cmp/prop/resolution_property_group.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/ext/wmf/text_conversion.h"
#include "keldo/log/log_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/required_value.h"
#include "keldo/run/simple_blocking_runnable.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace keldo::cmp::plg::wmf
{
namespace
{

namespace pbc = keldo::pb::container::v1;

// After an empty read or a failed frame, so that an ended stream does not
// spin a core.
constexpr std::chrono::milliseconds idle_pause{100};

// A blocking runnable whose stop first releases the read it may wait in.
class Grab_runnable final : public run::Simple_blocking_runnable
{
  public:
    Grab_runnable(Body body, Setup_function setup, Teardown_function teardown, std::function<void()> interrupt)
        : Simple_blocking_runnable(std::move(body), 0.0, run_at_once, std::move(setup), std::move(teardown)),
          interrupt_(std::move(interrupt))
    {
    }

    // The order matters. Running is ended first, so that the loop does not enter another read once
    // the interrupt has released the current one; the base class then completes the stop.
    void stop() override
    {
        end_running();
        interrupt_();
        Simple_blocking_runnable::stop();
    }

  private:
    std::function<void()> interrupt_;
};

} // namespace

// initialize creates the camera and passes it the settings, the runnable's setup opens it, its
// body sends one frame per pass, and its teardown closes it. Two threads meet here: the grabbing
// one, and the one that stops it and reaches the camera through the interrupt callback.
class Wmf_grabber final : public Plugin_component_implementation
{
  public:
    Wmf_grabber(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), device_name_(device_name_property_definition("")),
          video_type_(video_type_property_definition("")), branch_(prop::branch_property_definition(0)),
          stream_index_(prop::stream_index_property_definition(std::string("1"))),
          framerate_(prop::framerate_property_definition(1.0)),
          resolution_(prop::Resolution_property_group::Value{800, 600})
    {
        if (!values)
            return;
        // Read before the groups are added, so that the published properties carry the stored
        // values.
        builtin::read_stored_property_group<prop::Device_name>(device_name_, *values);
        builtin::read_stored_property_group<prop::Video_type>(video_type_, *values);
        builtin::read_stored_property_group<prop::Branch>(branch_, *values);
        builtin::read_stored_property_group<prop::Stream_index>(stream_index_, *values);
        builtin::read_stored_property_group<prop::Framerate>(framerate_, *values);
        builtin::read_property_group_by<prop::Resolution>([&] { resolution_.read_stored_value(*values); });
        builtin::add_property_group<prop::Device_name>(*this, device_name_);
        builtin::add_property_group<prop::Video_type>(*this, video_type_);
        builtin::add_property_group<prop::Branch>(*this, branch_);
        builtin::add_property_group<prop::Stream_index>(*this, stream_index_);
        builtin::add_property_group<prop::Framerate>(*this, framerate_);
        builtin::add_property_group_by<prop::Resolution>([this] { resolution_.add_definitions(*this); });
    }

    // The lock keeps an interrupt from using the camera while it is being destroyed.
    ~Wmf_grabber() override
    {
        std::lock_guard lock(camera_mutex_);
        camera_.reset();
    }

    static const Component_info& static_component_info() { return wmf_grabber_component_info(); }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        // Built outside the lock, because the constructor opens each device to scan its frame
        // rates and that may take a while. The lock covers just the exchange of the pointer. A new
        // camera is needed on each initialize, as a failed setup discards the old one.
        auto camera = std::make_unique<Wmf_camera>();
        {
            std::lock_guard lock(camera_mutex_);
            camera_ = std::move(camera);
        }
        auto& access = property_access();
        device_name_.read_value(access);
        video_type_.read_value(access);
        branch_.read_value(access);
        stream_index_.read_value(access);
        framerate_.read_value(access);
        resolution_.read(access);

        device_name_text_ = required_value(device_name_.value());
        // Decided once per initialize. It also requires that the file exists at this moment, and
        // it later selects how frames are delivered.
        plays_file_ = media_file_of(device_name_text_).has_value();
        stream_index_text_ = required_value(stream_index_.value());
        // Cleared so that a size from an earlier initialize does not survive when the property now
        // has no value.
        width_.reset();
        height_.reset();
        if (const auto& size = resolution_.value())
        {
            width_ = static_cast<std::uint32_t>(size->first);
            height_ = static_cast<std::uint32_t>(size->second);
        }
        const auto configured = mf::video_type_of_name(required_value(video_type_.value()));
        pixel_format_ = mf::video_type_pixel_format(configured);
        codec_ = mf::video_type_codec_id(configured);
        frame_rate_.reset();
        whole_frame_rate_ = 0;
        if (framerate_.value())
        {
            frame_rate_ = *framerate_.value();
            // Cuts off the fraction for the frame metadata: 29.97 becomes 29. The camera is given
            // the uncut value.
            whole_frame_rate_ = static_cast<std::uint32_t>(*frame_rate_);
        }

        // Both forms are needed: the symbolic link is compared as UTF-16, the position, friendly
        // name and file path as the original text.
        camera_->set_device_name(device_name_text_, mf::utf8_to_utf16(device_name_text_));
        // Width and height are set together or not at all. Without them the camera keeps its
        // initial 0 by 0.
        if (width_ && height_)
        {
            camera_->set_width(*width_);
            camera_->set_height(*height_);
        }
        // Names that share a codec and pixel format ask for the first of them.
        camera_->set_video_type(mf::video_type_of_codec(*codec_, *pixel_format_));
        // Without a configured rate the camera keeps its initial negative one, which matches no
        // known ratio, so the media type is chosen without regard to the rate.
        if (frame_rate_)
            camera_->set_frame_rate(*frame_rate_);
        return true;
    }

    // The callbacks capture this, so the component must outlive the runnable. Teardown tests the
    // pointer because a failed setup leaves it null. The interrupt takes camera_mutex_ and then,
    // inside the camera, service_mutex_; keep that order, since taking them the other way round
    // elsewhere could deadlock.
    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        return {new Grab_runnable([this] { grab_frame(); }, [this] { return setup_camera(); },
                                  [this]
                                  {
                                      if (camera_)
                                          camera_->close();
                                  },
                                  [this]
                                  {
                                      std::lock_guard lock(camera_mutex_);
                                      if (camera_)
                                          camera_->interrupt();
                                  })};
    }

  private:
    bool setup_camera()
    {
        if (!camera_)
            return false;
        if (camera_->open())
            return true;
        {
            // Dropping the camera turns later grabs and interrupts into no-ops. Another attempt
            // needs a new initialize.
            std::lock_guard lock(camera_mutex_);
            camera_.reset();
        }
        KELDO_LOG(Error, make_log_message(format("Could not setup camera: %s", device_name_text_).str()));
        return false;
    }

    void grab_frame()
    {
        if (!camera_)
            return;
        // Set when the pass produced nothing, either because the read came back empty or because
        // it threw.
        bool idle = false;
        {
            // Held while reading and sending, but released before the pause below, so that a
            // holder of the exclusive lock need not wait for the sleep as well.
            const auto lock = lock_processing_shared();
            try
            {
                idle = !send_frame();
            }
            catch (const std::exception& e)
            {
                // One failed frame does not end the grabbing. With a pause of 100 ms a lasting
                // fault could come back up to ten times a second, which is why the log line is
                // throttled.
                idle = true;
                log::Log_record_header header(log::Severity::Error);
                log::apply_log_throttle(header, error_throttle_);
                log::log_message(header, make_log_message(format("Error grabbing the image: %s", e.what()).str()));
            }
        }
        if (idle)
            std::this_thread::sleep_for(idle_pause);
    }

    // False when nothing came.
    bool send_frame()
    {
        const auto sample = camera_->read_sample();
        // Leads to the idle pause in grab_frame, as an ended stream would return empty at once on
        // each call.
        if (!sample || !sample.has_sample())
            return false;
        const auto details = mf::make_video_media_type_details(sample.type());
        // A sample did arrive, but its type is not usable as video. It is skipped, and true lets
        // the next read follow without a pause.
        if (!details)
            return true;
        // The codec is that of the sample actually delivered, which may differ from the configured
        // one, whereas a configured pixel format takes precedence over the sample's.
        const std::int32_t codec = mf::video_type_codec_id(details.video_type());
        const std::int32_t pixel_format =
            pixel_format_ ? *pixel_format_ : mf::video_type_pixel_format(details.video_type());
        // Keeps the sample's buffer accessible while the string below copies its bytes; the
        // message then no longer depends on the sample.
        const auto data = sample.lock();

        builtin::Base_type_builder builder(stream_index_text_);
        builder.set_source_id(instance_id());
        auto entry = builder.add_data_bytes(
            std::string(reinterpret_cast<const char*>(data.data()), static_cast<std::size_t>(sample.length())));
        // The time is the builder's, not one carried by the sample.
        entry.add_time_coordinate(builder.time_stamp(), pbc::coordinates::Time::Grabber,
                                  pbc::coordinates::Time::UtcEpoch, false);
        entry.data_id(codec, pixel_format, details.width(), details.height());
        const auto metadata = entry.mutable_metadata();
        // The configured rate without its fraction, not a measured one; 0 when none is configured.
        metadata.frame_rate(static_cast<double>(whole_frame_rate_));
        const auto video = metadata.video();
        video.codec_id(codec).width(details.width()).height(details.height()).key_frame(sample.is_clean_point());
        video.pixel_format(pixel_format);
        if (const auto stride = details.default_stride())
            video.video().set_linestride(static_cast<std::uint32_t>(stride));
        // A file is read as fast as it is asked for: its frames wait for
        // room downstream instead of being lost. A device's frames are live
        // and are dropped, and counted, when a receiver falls behind.
        std::optional<Held_delivery> hold;
        // Declared outside the condition so that the hold lasts until the function returns and
        // thus covers the send below. The callback reports whether the component still runs, so
        // that waiting for room need not outlast a stop.
        if (plays_file_)
            hold.emplace([this] { return get_state() == component_state::Running; });
        send_output_message(builder.make_output_message(), "output");
        return true;
    }

    // These records mirror the properties. The plain members after them are the values that
    // initialize derives from them, and the grabbing code works with those.
    prop::Text_property_definition_record device_name_;
    prop::Text_property_definition_record video_type_;
    prop::Unsigned_property_definition_record branch_;
    prop::Text_property_definition_record stream_index_;
    prop::Double_property_definition_record framerate_;
    prop::Resolution_property_group resolution_;

    std::string device_name_text_;
    // Whether the device name is a media file rather than a capture device.
    bool plays_file_ = false;
    // Passed to the message builder for each frame, as text and not as a number.
    std::string stream_index_text_;
    std::optional<std::uint32_t> width_;
    std::optional<std::uint32_t> height_;
    std::optional<double> frame_rate_;
    std::uint32_t whole_frame_rate_ = 0;
    std::optional<std::int32_t> pixel_format_;
    // Used to choose the video type requested from the camera; outgoing frames carry the sample's
    // own codec.
    std::optional<std::int32_t> codec_;

    // Guards the pointer against the stopping thread's interrupt.
    std::mutex camera_mutex_;
    // Null before initialize and after a failed setup, so users of the pointer test it first. The
    // grabbing thread reads it without the lock; replacing it and interrupting through it take the
    // lock.
    std::unique_ptr<Wmf_camera> camera_;
    // Kept as a member because the throttle has to remember earlier errors from one frame to the
    // next.
    log::Log_throttle error_throttle_{boost::posix_time::seconds(5)};
};

} // namespace keldo::cmp::plg::wmf

KELDO_COMPONENT_BACKEND(keldo::cmp::plg::wmf::Wmf_grabber)
KELDO_COMPONENT_BACKEND_DISCOVERER_FACTORY(keldo::cmp::plg::wmf::Wmf_grabber_discoverer_factory)
