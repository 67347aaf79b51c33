// A fixture plugin that sends raw I420 video (see fixture_frames.h) with
// complete metadata: every message carries its counter as the sensor
// "counter", as the frame's chroma and in the NMEA text of its Geographic
// coordinate. Properties: "frames" in all, "burst" frames every "period_ms",
// the first after "delay_ms"; the first "bare" frames have no metadata.
#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/run/blocking_runnable.h"

#include "support/data/fixture_frames.h"
#include "support/data/video_metadata.h"

#include <chrono>
#include <functional>

namespace keldo::test::plg
{
namespace
{

// Produces numbered video frames from a periodic job. create_blocking_runnables() reads the
// properties, resets the count and returns a Ticker, whose run_once() calls back into
// Frame_source::tick(); that sends a burst of frames and advances sent_, the counter written into
// each of them. Ticker itself knows nothing of frames: it only holds the callback.
class Ticker : public keldo::run::Blocking_runnable
{
  public:
    Ticker(double period, std::function<void()> tick)
        : Blocking_runnable(period, run_at_once), tick_(std::move(tick))
    {
    }

  protected:
    void run_once() override { tick_(); }

  private:
    std::function<void()> tick_;
};

// Reads the property's current value. The property must hold a std::uint32_t, as the defaults
// registered below do, since std::get throws for any other type.
std::uint32_t unsigned_value(keldo::cmp::Property_access& properties, const std::string& key)
{
    return std::get<std::uint32_t>(properties.get_property(key)->get_value());
}

} // namespace

class Frame_source : public keldo::cmp::plg::Plugin_component_implementation
{
  public:
    Frame_source(const keldo::cmp::plg::Plugin_callback_data& callbacks,
                 const keldo::cmp::Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        keldo::cmp::plg::refuse_stored_values(values, static_component_info());
        add_property("frames",
                     keldo::cmp::plg::make_property("Frames", "Frames in all.", std::uint32_t{100}));
        add_property("burst", keldo::cmp::plg::make_property("Burst", "Frames per tick.", std::uint32_t{1}));
        add_property("delay_ms",
                     keldo::cmp::plg::make_property("Delay", "Milliseconds before the first frame.",
                                                    keldo::cmp::Property_value(std::uint32_t{0})));
        add_property("bare", keldo::cmp::plg::make_property("Bare", "Frames without metadata first.",
                                                            keldo::cmp::Property_value(std::uint32_t{0})));
        add_property("period_ms", keldo::cmp::plg::make_property("Period", "Milliseconds between ticks.",
                                                                 std::uint32_t{20}));
    }

    static const keldo::cmp::Component_info& static_component_info()
    {
        static const keldo::cmp::Component_info info(
            "keldo::test::plg::Frame_source", {},
            {{"output", keldo::cmp::Component_pipe(
                            keldo::cmp::Message_type_set({keldo::cmp::message_type::base_type_safe()}),
                            "Output", "Counted frames.")}},
            keldo::cmp::message_processing_policy::Concurrent, "Frame source", "Sends counted raw frames.",
            {}, "");
        return info;
    }
    const keldo::cmp::Component_info& get_component_info() const override { return static_component_info(); }

    std::vector<keldo::run::Runnable*>
    create_blocking_runnables(const keldo::cmp::Component_context&) override
    {
        // The settings are copied here, before the Ticker exists, and from then on only tick()
        // uses them. A later change of a property has no effect until this method runs again.
        frames_ = unsigned_value(property_access(), "frames");
        burst_ = unsigned_value(property_access(), "burst");
        bare_ = unsigned_value(property_access(), "bare");
        // A new runnable starts counting from 0 again, so a restarted source repeats the same
        // counters.
        sent_ = 0;
        // The delay counts from this call, not from the first tick.
        first_ = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(unsigned_value(property_access(), "delay_ms"));
        // The divisor is a double because an integer division would turn 20 ms into 0 instead of
        // 0.02. The callback holds a bare this, so the component must outlive the ticking; no
        // pointer to the Ticker is kept here.
        return {new Ticker(unsigned_value(property_access(), "period_ms") / 1000.0, [this] { tick(); })};
    }

  private:
    void tick()
    {
        namespace pbc = keldo::pb::container::v1;
        // Ticks that come too early are dropped, not made up for: the first one after the delay
        // sends a single ordinary burst.
        if (std::chrono::steady_clock::now() < first_)
            return;
        // The total also cuts a burst short: with 5 frames and a burst of 2, the ticks send 0 and
        // 1, then 2 and 3, then 4. Later ticks still run but send nothing.
        for (std::uint32_t i = 0; i < burst_ && sent_ < frames_; ++i, ++sent_)
        {
            keldo::cmp::builtin::Base_type_builder builder("1");
            builder.add_geographic_coordinate(false, "fix " + std::to_string(sent_), "EPSG:4326");
            builder.add_double_sensor("counter", {static_cast<double>(sent_)}, pbc::units::Unit::Unknown);
            // Only the chroma changes from frame to frame.
            if (template_.empty())
                template_ = fixture_frame(0);
            // Works on a copy, since the frame is moved into the builder below and template_ has
            // to survive for the next one.
            std::string frame = template_;
            set_fixture_frame_counter(frame, sent_);
            const auto entry = builder.add_data_bytes(std::move(frame));
            // With "bare" at 2, frames 0 and 1 go out undescribed and frame 2 is the first with
            // video metadata. The description has to be added before make_output_message() builds
            // the message.
            if (sent_ >= bare_)
                describe_video(entry.data(), 14, fixture_frame_width, fixture_frame_height);
            send_output_message(builder.make_output_message(), "output");
        }
    }

    std::uint32_t frames_ = 0;
    std::uint32_t burst_ = 1;
    std::uint32_t bare_ = 0;
    std::uint32_t sent_ = 0;
    std::chrono::steady_clock::time_point first_;
    // Filled by the first frame sent and kept across restarts, so the picture is made only once.
    std::string template_;
};

} // namespace keldo::test::plg

KELDO_COMPONENT_PLUGIN(keldo::test::plg::Frame_source)
