// NVargus Camera Grabber: captures a MIPI camera of an NVIDIA board through
// the Argus camera element, has the board encode it as H.264 or H.265 and
// sends every access unit as one video message on "output". A watchdog
// restarts the camera after 31 s without an access unit.
#include "nvargus_pipeline.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/run/simple_blocking_runnable.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace keldo::cmp::plg::nvargus
{

namespace
{

const std::string output_key = "output";
constexpr std::int32_t running_state = 3;

// Names and numbers of the white balance choices. The map is sorted by name, so a walk over it
// yields "auto" (1), "cloudy-daylight" (6), "daylight" (5) and so on, not the numeric order. The
// number is what reaches the camera element.
const std::map<std::string, std::int32_t>& white_balance_modes()
{
    static const std::map<std::string, std::int32_t> modes = {
        {"off", 0},          {"auto", 1},      {"incandescent", 2},    {"fluorescent", 3}, {"warm-fluorescent", 4},
        {"daylight", 5},     {"cloudy-daylight", 6}, {"twilight", 7}, {"shade", 8},       {"manual", 9}};
    return modes;
}

// The watchdog; its stop, which the host makes before it takes the exclusive
// processing lock, first closes the way of samples to the output.
class Watchdog_runnable final : public run::Simple_blocking_runnable
{
  public:
    Watchdog_runnable(std::function<void()> watch, std::function<void()> before_stop)
        : Simple_blocking_runnable(std::move(watch), 0.1), before_stop_(std::move(before_stop))
    {
    }

    void stop() override
    {
        // This call can block until samples on their way have been sent, and those need the shared
        // processing lock. It therefore has to run while nobody holds that lock exclusively.
        before_stop_();
        Simple_blocking_runnable::stop();
    }

  private:
    std::function<void()> before_stop_;
};

} // namespace

// Camera and encoder settings. Each record carries the definition and the current value: the
// initial values are the defaults, and read replaces them with the component's property values.
struct Nvargus_grabber_properties
{
    prop::Unsigned_property_definition_record bitrate{"bitrate", "Bitrate",
                                                      "Bitrate used when encoding to H264 or H265", std::nullopt,
                                                      std::uint32_t{5000}};
    prop::Int_property_definition_record camera_sensor{
        "camera_sensor", "Camera Sensor",
        "The id of the camera sensor. Possible values are integers between 0, 255", std::nullopt, 0};
    prop::Double_property_definition_record saturation{
        "saturation", "Saturation Value", "The saturation value of the camera. Range value between 0 and 2",
        std::nullopt, 1.0};
    // The text goes to the camera element unchanged. An empty text, the default, means that the
    // element's own range is left alone; the same holds for exposure_time_range.
    prop::Text_property_definition_record gain_range{
        "gain_range", "Gain Range",
        "Property to adjust the gain range of the camera.\n\nGive lower and upper values of the gain range. "
        "e.g. Gain Range=\"1 16\".",
        std::nullopt, std::string()};
    prop::Text_property_definition_record exposure_time_range{
        "exposure_time_range", "Exposure Time Range",
        "Property to adjust the exposure time range in nanoseconds.\n\nGive lower and upper values of the "
        "exposure time range.\ne.g. Exposure Time Range=\"34000 358733000\".",
        std::nullopt, std::string()};
    prop::Double_property_definition_record exposure_compensation{
        "exposure_compensation", "Exposure Compensation Value",
        "Adjust the exposure compensation value.\n\nRange value between -2 and 2", std::nullopt, 0.0};
    prop::Int_property_definition_record white_balance_mode{
        "white_balance_mode", "White Balance Mode",
        "White balance property affects the color temperature of the photo.", std::nullopt,
        white_balance_modes().at("auto")};

    Nvargus_grabber_properties()
    {
        camera_sensor.set_limits(0, 255, std::nullopt);
        saturation.set_limits(0.0, 2.0, std::nullopt);
        exposure_compensation.set_limits(-2.0, 2.0, std::nullopt);
        prop::Int_property_definition_record::Choices modes;
        for (const auto& [name, value] : white_balance_modes())
            modes.push_back({value, Message_text(name, false), Message_text(name, false)});
        // Passing the current value back in keeps the default, 1 for "auto", while the list of
        // choices is attached.
        white_balance_mode.set_value_and_choices(white_balance_mode.value(), std::move(modes));
    }

    void create_properties(Property_owner& owner) const
    {
        add(owner, bitrate);
        add(owner, camera_sensor);
        add(owner, saturation);
        add(owner, gain_range);
        add(owner, exposure_time_range);
        add(owner, exposure_compensation);
        add(owner, white_balance_mode);
    }

    // Loads all seven values and throws if one of them is empty. start relies on this when it
    // dereferences them without a test of its own.
    void read(const Property_access& properties)
    {
        bitrate.read_value(properties);
        camera_sensor.read_value(properties);
        saturation.read_value(properties);
        gain_range.read_value(properties);
        exposure_time_range.read_value(properties);
        exposure_compensation.read_value(properties);
        white_balance_mode.read_value(properties);
        // An own property is required.
        if (!bitrate.value() || !camera_sensor.value() || !saturation.value() || !gain_range.value() ||
            !exposure_time_range.value() || !exposure_compensation.value() || !white_balance_mode.value())
            throw std::out_of_range("invalid map<K, T> key");
    }

  private:
    template <typename T> static void add(Property_owner& owner, const prop::Property_definition_record<T>& record)
    {
        // Property and record share one id, which ties the property added here to the record that
        // read fills later.
        owner.add_property(record.id(), record.create_property());
    }
};

class Nvargus_grabber final : public Plugin_component_implementation
{
  public:
    Nvargus_grabber(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks),
          media_codec_(prop::media_codec_property_definition("Media Codec", "Encoding format used for the media stream.",
                                                             Nvargus_pipeline::h264_codec,
                                                             {Nvargus_pipeline::h264_codec,
                                                              Nvargus_pipeline::hevc_codec})),
          stream_index_(prop::stream_index_property_definition(std::string("1"))),
          branch_(prop::branch_property_definition(0))
    {
        refuse_stored_values(values, static_component_info());
        builtin::add_property_group_by<Nvargus_grabber_properties>([this] { properties_.create_properties(*this); });
        builtin::add_property_group<prop::Media_codec>(*this, media_codec_);
        builtin::add_property_group<prop::Stream_index>(*this, stream_index_);
        builtin::add_property_group<prop::Branch>(*this, branch_);
    }

    // The pipeline has to go while the whole object is intact. The mutex, the condition and the
    // counter are declared after pipeline_ and would be destroyed before it, yet publish_sample
    // uses them on the streaming thread until the pipeline has stopped.
    ~Nvargus_grabber() override { pipeline_.reset(); }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::rtsp::streamer::Nvargus_grabber", {},
            builtin::make_pipes({{output_key,
                                  {message_type::base_type_safe()},
                                  "Output",
                                  "Video messages in the specified encoding format."}}),
            2, "NVargus Camera Grabber",
            "The Nvargus Camera Grabber captures video messages from a mipi camera connected to an NVidia board.",
            {Component_keyword::video()}, "");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Only reads values. The camera is not touched until start, which builds the pipeline from
    // what was read here.
    bool initialize(const Component_context&) override
    {
        auto& access = property_access();
        properties_.read(access);
        media_codec_.read_value(access);
        stream_index_.read_value(access);
        branch_.read_value(access);
        return true;
    }

    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        // No pointer to the runnable is kept here. Both lambdas capture this, so the component
        // must outlive the runnable.
        return {new Watchdog_runnable([this] { watch_pipeline(); }, [this] { close_output(); })};
    }

    // Makes a new pipeline on each start, so a pipeline that failed to build is not reused: stop
    // followed by start tries again with fresh elements.
    bool start() override
    {
        Nvargus_camera_settings settings;
        settings.sensor_id = *properties_.camera_sensor.value();
        settings.saturation = *properties_.saturation.value();
        settings.gain_range = *properties_.gain_range.value();
        settings.exposure_time_range = *properties_.exposure_time_range.value();
        settings.exposure_compensation = *properties_.exposure_compensation.value();
        settings.white_balance_mode = *properties_.white_balance_mode.value();
        // read covers only the camera and encoder settings. The codec and the stream index are
        // checked here, before they are dereferenced below.
        if (!media_codec_.value())
            throw std::runtime_error("The media codec has no value.");
        if (!stream_index_.value())
            throw std::runtime_error("The stream index has no value.");
        {
            // The output is opened before the pipeline exists, because samples can arrive on
            // another thread as soon as it plays. An earlier stop left the flag set, and without
            // this reset every sample would be dropped.
            const std::lock_guard<std::mutex> lock(output_mutex_);
            output_closed_ = false;
        }
        auto pipeline = std::make_unique<Nvargus_pipeline>(
            instance_id(), *stream_index_.value(), *media_codec_.value(), settings, *properties_.bitrate.value(),
            [this](std::shared_ptr<msg::Base_type_safe> sample) { publish_sample(std::move(sample)); });
        // The member is set before start, so if start throws, the pipeline is still owned and is
        // torn down by stop or the destructor.
        pipeline_ = std::move(pipeline);
        pipeline_->start();
        return true;
    }

    bool stop() override
    {
        {
            // Normally closed already by the watchdog's stop.
            const std::lock_guard<std::mutex> lock(output_mutex_);
            // Needed for a stop that does not come through the watchdog. Unlike close_output it
            // does not wait for publishing_ to reach zero.
            output_closed_ = true;
        }
        // Destroying the pipeline brings it to the NULL state, which ends the streaming thread's
        // calls into publish_sample.
        pipeline_.reset();
        return true;
    }

    void pipeline_started() override {}
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase&) override {}

  private:
    void watch_pipeline()
    {
        // The shared lock keeps a stop that holds the lock exclusively from resetting pipeline_
        // during the check. Before the first start and after a stop the pointer is null and the
        // turn does nothing.
        const auto lock = lock_processing_shared();
        if (pipeline_)
            pipeline_->check_alive();
    }

    // On GStreamer's streaming thread. While a stop is under way samples are
    // dropped, so that this thread never waits for the processing lock that
    // the stop will hold while it waits for this thread.
    void publish_sample(std::shared_ptr<msg::Base_type_safe> sample)
    {
        {
            const std::lock_guard<std::mutex> lock(output_mutex_);
            if (output_closed_)
                return;
            // The sample is counted under the same lock as the test of output_closed_. A close
            // therefore either sees this sample in the count and waits for it, or has already set
            // the flag and the sample is dropped.
            ++publishing_;
        }
        try
        {
            // output_mutex_ is already released here. Holding it while waiting for the processing
            // lock would block close_output and every other user of the counter.
            const auto lock = lock_processing_shared();
            // Samples that arrive before the component has reached the running state, for instance
            // while start is still at work, are discarded without a message.
            if (get_state() == running_state)
                send_output_message(std::make_unique<msg::Base_type_safe_message>(std::move(sample)), output_key);
        }
        catch (const std::exception& e)
        {
            // The error ends here, so control goes on to the decrement below. A sample that stayed
            // in the count would make close_output wait forever.
            KELDO_LOG(Error, make_log_message(format("Could not send the sample: %s", e.what()).str()));
        }
        const std::lock_guard<std::mutex> lock(output_mutex_);
        --publishing_;
        published_.notify_all();
    }

    // Refuses further samples and waits for those on their way.
    void close_output()
    {
        std::unique_lock<std::mutex> lock(output_mutex_);
        output_closed_ = true;
        // The wait releases output_mutex_, which lets publish_sample take it to count down. With
        // two samples on their way the count goes 2, 1, 0 and only the last step ends the wait;
        // with none it returns at once.
        published_.wait(lock, [this] { return publishing_ == 0; });
    }

    Nvargus_grabber_properties properties_;
    prop::Int_property_definition_record media_codec_;
    prop::Text_property_definition_record stream_index_;
    prop::Unsigned_property_definition_record branch_;
    std::unique_ptr<Nvargus_pipeline> pipeline_;
    // Guards output_closed_ and publishing_, which the streaming thread shares with the threads
    // that start and stop the component.
    std::mutex output_mutex_;
    std::condition_variable published_;
    bool output_closed_ = false;
    // Number of samples between the test of output_closed_ and the end of their send.
    int publishing_ = 0;
};

} // namespace keldo::cmp::plg::nvargus

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::nvargus::Nvargus_grabber)
