// The Detection analyzer: follows the tracked detections of the
// regions-of-interest sensor from message to message, measures the length of
// each track's box along its direction of motion (in frame pixels, or in the
// scene pixels of a projection set-up's view) and appends the lengths as the
// "Detection Length" sensor; with drawing on, each measuring segment and its
// length are drawn into the raw RGB24 / BGR24 frame.
//
// The frame inside the received message is changed (drawing), so other
// receivers of the same upstream output see it: the analyzer belongs on a
// branch of its own.
#include "detection_analysis.h"

#include "keldo/cmp/component_icon.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/own_container.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <cstdint>
#include <exception>
#include <string>

namespace keldo::cmp::plg::detector::analyzer
{
namespace
{

namespace pbd = keldo::pb::container::v1::data;

const std::string identifier = "879c90de-1524-4b87-8ddd-45c8e319deb1";
// Each key is used twice, by add_property in the constructor and by get_property in initialize.
// Sharing one constant keeps the two places in step.
const char* const pixel_size_key = "pixel_size";
const char* const draw_detections_key = "draw_detections";
const char* const file_key = "file";
const char* const queue_size_key = "queue_size";
const char* const compensation_key = "compensation";
const char* const max_angle_key = "max_angle";

} // namespace

// Joins the plugin framework to Detection_analysis: initialize turns the properties into settings
// for it, and process_message_exclusive hands it one message at a time and maps its outcome to
// forwarding or a logged error. The measuring itself is not done here.
class Detection_analyzer final : public Plugin_component_implementation
{
  public:
    // Only declares the properties and their defaults. The values are read later, in initialize,
    // so nothing reaches analysis_ before that call.
    Detection_analyzer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info(), identifier);
        add_property(pixel_size_key,
                     make_property("Pixel size", "The size of one pixel in mm.", Property_value(1.0)));
        add_property(draw_detections_key, make_property("Draw detections", "Draw detections to the output.",
                                                        Property_value(false)));
        add_property(file_key, make_property("Setup file", "The setup file's URL.", ""));
        // The explicit std::uint32_t gives the default the unsigned type that value_as_unsigned
        // asks for in initialize; a bare 6 would be an int.
        add_property(queue_size_key,
                     make_property("Minimum number of detections", "Sets the minimum number of detections.",
                                   Property_value(std::uint32_t{6})));
        add_property(compensation_key,
                     make_property("Directional compensation",
                                   "Enables directional compensation for length measurement.",
                                   Property_value(true)));
        add_property(max_angle_key,
                     make_property("Maximum angle",
                                   "Sets the maximum angle for directional compensation in degrees.",
                                   Property_value(std::uint32_t{78})));
    }

    // Static, so that the constructor can pass the description to refuse_stored_values without a
    // virtual call on an object still being built.
    static const Component_info& static_component_info()
    {
        // Built on the first call and shared by later ones; C++ makes this initialisation
        // thread-safe. The pipe names "input" and "output" must match the names given to forward.
        // The Exclusive policy goes with the process_message_exclusive override: analysis_ keeps
        // tracks between messages and this class has no lock around it.
        static const Component_info info(
            "keldo::cmp::plg::detector::analyzer::Detection_analyzer",
            {{"input", Component_pipe(Message_type_set({"base_type_safe"}), "input", "input")}},
            {{"output", Component_pipe(Message_type_set({"base_type_safe"}), "output", "output")}},
            message_processing_policy::Exclusive, "Detection analyzer", "Detection analyzer component.",
            {Component_keyword("video", "Video")}, generate_component_icon("Detection analyzer"));
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Reads the properties once and configures the analysis with them. A property changed
    // afterwards has no effect on analysis_ until initialize runs again.
    bool initialize(const Component_context&) override
    {
        auto& properties = property_access();
        Analyzer_settings settings;
        // The results of get_property are dereferenced without a test, which relies on the
        // constructor having added each of these keys.
        settings.file = prop::value_as_string(*properties.get_property(file_key));
        settings.draw_detections = prop::value_as_bool(*properties.get_property(draw_detections_key));
        settings.measurement.pixel_size = prop::value_as_double(*properties.get_property(pixel_size_key));
        settings.measurement.queue_size = prop::value_as_unsigned(*properties.get_property(queue_size_key));
        settings.measurement.compensation = prop::value_as_bool(*properties.get_property(compensation_key));
        settings.measurement.max_angle = prop::value_as_unsigned(*properties.get_property(max_angle_key));
        // Configuring can fail in two ways, by an outcome other than loaded or by a
        // std::exception. Both are logged and become a false result, so the caller needs to handle
        // only one kind of failure.
        try
        {
            if (analysis_.configure(settings) != Setup_outcome::loaded)
            {
                KELDO_LOG(Error, format_string("Cannot load setup file '%s'", settings.file));
                return false;
            }
        }
        catch (const std::exception& e)
        {
            log::log_exception(log::Severity::Error, e);
            return false;
        }
        KELDO_LOG(Info, format_string("Setup file '%s' has been loaded", settings.file));
        return true;
    }

    // Forwards the message after the analysis has worked on it. With not_rgb or short_frame it
    // returns false before the forward call, so that message does not go to the output pipe.
    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record&) override
    {
        const msg::Own_container own(message);
        {
            // The inner block limits the life of the write access: base is gone before
            // own.message() is forwarded below.
            auto base = own.write();
            // There is no default case. An enumerator added to Processing_outcome without a case
            // here would drop out of the switch and be forwarded like forward.
            switch (analysis_.process(*base))
            {
            case Processing_outcome::forward:
                break;
            case Processing_outcome::not_rgb:
                KELDO_LOG(Error, format_string("\"%s\": Only BGR/RGB24 is supported when drawing detections.",
                                               instance_id()));
                return false;
            case Processing_outcome::short_frame:
            {
                // Reads item 0 without checking the count, so short_frame has to mean that the
                // message holds at least one item and that the first is the one concerned.
                const auto& item = base->data(0);
                // Protobuf returns default values for extensions that are not set, so missing
                // video properties show up in the log as 0 x 0.
                const auto& video = item.metadata()
                                        .codec()
                                        .properties()
                                        .GetExtension(pbd::MediaCodecProperties::MediaProperties)
                                        .GetExtension(pbd::VideoCodecProperties::VideoProperties);
                // RGB24 and BGR24 take three bytes a pixel: a 640 x 480 picture needs 640 * 480 *
                // 3 = 921600 bytes.
                KELDO_LOG(Error, format_string("\"%s\": ", instance_id()) + "The frame buffer of " +
                                     std::to_string(item.buffer().size()) + " bytes does not hold a " +
                                     std::to_string(video.width()) + " x " + std::to_string(video.height()) +
                                     " RGB/BGR24 picture; detections are not drawn.");
                return false;
            }
            }
        }
        return forward("input", message, own.message(), "output");
    }

  private:
    // Lives as long as the component, which is what lets a track be followed from one message to
    // the next.
    Detection_analysis analysis_;
};

} // namespace keldo::cmp::plg::detector::analyzer

// Stands outside the namespaces, so the class has to be named in full.
KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::detector::analyzer::Detection_analyzer)
