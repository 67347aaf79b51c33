// The Line Detector: in top-down frames with the camera origin in the centre,
// finds straight segments (box blur, Canny, probabilistic Hough), picks the
// one that crosses the middle row nearest the centre column inside the region
// of interest, and appends its bearing and distance as two sensors; with
// drawing on, the frame becomes the edge picture with the band, the crossings
// and the chosen segment drawn over it.
//
// The frame is processed in place in the message it came in (the blur writes
// into it), so other receivers of the same upstream output see the change:
// the detector belongs on a branch of its own.
#include "line_detection.h"

#include "keldo/cmp/component_icon.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/own_container.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/log/log_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::cmp::plg::detector::line
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
using pbc::sensors::Sensor;

const std::string identifier = "5c64d63a-062d-4b47-82bd-82e461962dbc";
// These keys link the constructor, which declares the properties, to initialize, which reads them
// into Settings.
const char* const pixel_size_key = "pixel_size";
const char* const roi_key = "roi";
const char* const noise_reduction_key = "noise_reduction";
const char* const edge_threshold_key = "edge_threshold";
const char* const line_threshold_key = "line_threshold";
const char* const min_line_length_key = "min_line_length";
const char* const max_line_gap_key = "max_line_gap";
const char* const draw_detections_key = "draw_detections";

} // namespace

// Wraps detect_lines as a component. The settings are fixed in initialize, then messages may be
// processed in parallel: each call works on its own message and local data, and the one thing that
// changes between calls is the throttle of the warning.
class Line_detector final : public Plugin_component_implementation
{
  public:
    Line_detector(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info(), identifier);
        // Scales the distance sensor only. With a crossing 50 pixels from the centre column and a
        // pixel size of 0.5, the distance is 25 mm; the bearing does not depend on it.
        add_property(pixel_size_key,
                     make_property("Pixel Size", "The amount of millimetres that one pixel covers.",
                                   Property_value(1.0)));
        // The empty default selects the middle third of the rows: for 480 rows, y from 160 up to
        // but not including 320, over the full width. Four numbers are taken as two opposite
        // corners in either order, so "500 300 100 200" gives the 400 x 100 rectangle at (100,
        // 200). The text is parsed for each image in detect_lines, not in initialize.
        add_property(roi_key,
                     make_property("Region Of Interest",
                                   "The area that is scanned.\nThe region is set by entering the top left "
                                   "and bottom right corners coordinates in pixels,\nin an x y x y format. "
                                   "The x-axis is the horizontal axis; the origin is top left. Use spaces "
                                   "in between the values.",
                                   ""));
        // The side of the square blur window: 5 averages 5 x 5 = 25 pixels. An odd side has a
        // middle pixel, so the average stays centred on the pixel it replaces.
        add_property(noise_reduction_key,
                     make_property("Noise Reduction", "Smooths the image.\nMust be an odd positive value.",
                                   Property_value(std::uint32_t{5})));
        // The lower of Canny's two thresholds; the upper one is three times as large. The default
        // of 40 gives 40 and 120: a gradient above 120 starts an edge, one between the two only
        // continues it.
        add_property(
            edge_threshold_key,
            make_property("Edge Threshold",
                          "The hysteresis threshold.\nFilters out noise outside of the detected lines.",
                          Property_value(std::uint32_t{40})));
        // The votes a line needs in the Hough transform, which detect_lines runs in steps of one
        // pixel and one degree.
        add_property(
            line_threshold_key,
            make_property("Line Threshold",
                          "The threshold to detect a line.\nMinimum number of intersections to form a line.",
                          Property_value(std::uint32_t{80})));
        // In pixels of the frame, not in millimetres: pixel_size plays no part in finding
        // segments.
        add_property(min_line_length_key,
                     make_property("Minimum Line Length", "The minimum length that is detected as a line.",
                                   Property_value(std::uint32_t{100})));
        // Also in pixels. Pieces on the same line that are no further apart than this are joined
        // into one segment, which then counts towards the minimum length as a whole.
        add_property(
            max_line_gap_key,
            make_property("Maximum Line Gap",
                          "The maximum allowable gap between two detected lines that is still considered a "
                          "single line.",
                          Property_value(std::uint32_t{10})));
        // When on, the edge picture replaces the frame's content. When off, the frame still leaves
        // blurred, because the blur in detect_lines writes into the same buffer.
        add_property(
            draw_detections_key,
            make_property("Draw Detections",
                          "Draws the detections over the video.\nPrimarily used for configuring the system.",
                          Property_value(true)));
    }

    static const Component_info& static_component_info()
    {
        // The Concurrent policy allows process_message to run on several threads at once. Any
        // member that processing changes therefore needs its own protection, as throttle_ has. The
        // pipe names must match those passed to forward.
        static const Component_info info(
            "keldo::cmp::plg::detector::line::Line_detector",
            {{"input", Component_pipe(Message_type_set({"base_type_safe"}), "Input",
                                      "Message containing orthographic top-down images.")}},
            {{"output",
              Component_pipe(Message_type_set({"base_type_safe"}), "Output",
                             "Messages containing the video stream plus the calculated line bearing "
                             "anddistance as sensor values.")}},
            message_processing_policy::Concurrent, "Line Detector",
            "The Line Detector detects lines from incoming images.\n\nThe Line Detector requires images "
            "containing an orthographic projection with the camera origin in the center, and the side of the "
            "vehicle at the top of the image.\nThe CPU Renderer component can produce such images.\n\nThe "
            "component scans the image and upon detecting lines, it will calculate the line bearing and "
            "distance "
            "and add these as sensor values to the message.",
            {Component_keyword("video", "Video")}, generate_component_icon("Line Detector"));
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        auto& properties = property_access();
        // Filled as a local and assigned in one step at the end, so an exception while a property
        // is being read leaves settings_ as it was.
        Settings settings;
        settings.pixel_size = prop::value_as_double(*properties.get_property(pixel_size_key));
        settings.roi = prop::value_as_string(*properties.get_property(roi_key));
        settings.noise_reduction = prop::value_as_unsigned(*properties.get_property(noise_reduction_key));
        settings.edge_threshold = prop::value_as_unsigned(*properties.get_property(edge_threshold_key));
        settings.line_threshold = prop::value_as_unsigned(*properties.get_property(line_threshold_key));
        settings.min_line_length = prop::value_as_unsigned(*properties.get_property(min_line_length_key));
        settings.max_line_gap = prop::value_as_unsigned(*properties.get_property(max_line_gap_key));
        settings.draw_detections = prop::value_as_bool(*properties.get_property(draw_detections_key));
        settings_ = settings;
        return true;
    }

    // Runs the detection on each item that has a buffer, then forwards the message, also when it
    // holds no image or no line was found. Exceptions from detect_lines are not caught here; they
    // leave this method before anything is forwarded.
    bool process_message(const std::string&, const Input_message& message, const Delivery_record&) override
    {
        const msg::Own_container own(message);
        {
            // The write access ends with this block, before the message is forwarded. Two images
            // that each have a qualifying segment add two bearing and distance pairs under the
            // same names, in item order.
            auto base = own.write();
            // Items are visited by index: the sensors go into the same message.
            for (int i = 0; i < base->data_size(); ++i)
                if (base->data(i).has_buffer())
                    detect(*base, *base->mutable_data(i));
        }
        return forward("input", message, own.message(), "output");
    }

  private:
    // An unusable image is skipped with a warning and stays unchanged, while the other items of
    // the message are still processed.
    void detect(pbc::BaseType& message, pbd::Data& item)
    {
        // Has to come before detect_lines, which lays a cv::Mat over the buffer without giving it
        // the buffer's length. For 640 x 480, 921600 bytes pass; with 921599 the integer divisions
        // give 307199 pixels and 479 full rows, so the image is refused.
        if (!usable_image(item))
        {
            const auto& video = item.metadata()
                                    .codec()
                                    .properties()
                                    .GetExtension(pbd::MediaCodecProperties::MediaProperties)
                                    .GetExtension(pbd::VideoCodecProperties::VideoProperties);
            warn_unusable(video.width(), video.height(), item.buffer().size());
            return;
        }
        detect_lines(message, item, settings_);
    }

    // Throttled because a stream with wrong properties could otherwise log a warning for every
    // frame.
    void warn_unusable(std::uint64_t width, std::uint64_t height, std::size_t size)
    {
        // Calls on several threads share throttle_. The lock is held to the end of the method, so
        // the throttle's decision and the logging that follows from it are not interleaved with
        // another thread's.
        const std::lock_guard<std::mutex> lock(throttle_mutex_);
        log::Log_record_header header(log::Severity::Warning);
        // The throttle acts through the header, so it must be applied before log_message receives
        // that header.
        log::apply_log_throttle(header, throttle_);
        log::log_message(header, make_log_message("Skipped an image of " + std::to_string(width) + " x " +
                                                  std::to_string(height) + " pixels whose buffer holds " +
                                                  std::to_string(size) + " bytes."));
    }

    // Written by initialize and only read while processing, without a lock. initialize must
    // therefore not run at the same time as process_message.
    Settings settings_;
    // Guards throttle_ alone; the detection itself runs outside it, so images are not held up by
    // one another.
    std::mutex throttle_mutex_;
    // The interval given to the throttle is four seconds, for all unusable images of this
    // component together, whatever their size.
    log::Log_throttle throttle_{boost::posix_time::seconds(4)};
};

} // namespace keldo::cmp::plg::detector::line

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::detector::line::Line_detector)
