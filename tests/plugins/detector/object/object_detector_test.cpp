// The Object detector: its description and defaults, the boxes scaled to the
// frame and named, the model folder's rules, the run without a model, the
// tiny model in the plugin and through the adapter against OpenCV's dnn
// reader and Darknet's command line, tracks over frames, a new set-up for a
// frame of another size, and the models and frames it refuses.
#include "plugins/detector/object/darknet_detector.h"
#include "plugins/detector/object/model_check.h"
#include "plugins/detector/object/object_detections.h"

#include "keldo/cmp/detection/detection.h"
#include "keldo/cmp/detection/drawing/detection_drawing.h"
#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"

#include "tiny_model.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/component_catalog.h"
#include "support/component/plugin_components.h"
#include "support/component/started_plugin.h"
#include "support/data/raw_video.h"
#include "support/file_text.h"
#include "support/component/plugin_components.h"
#include "support/component/started_plugin.h"
#include "support/data/raw_video.h"
#include "support/read_inputs.h"
#include "support/temporary_folder.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include <dlfcn.h>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
namespace det = keldo::cmp::detection;
namespace obj = keldo::cmp::plg::detector::object;
using Pixel = pbd::VideoCodecProperties;

// Checks the Object detector plugin with no model folder set, together with helper functions of
// the same detector. The helper tests call the obj functions directly. The plugin tests load the
// detector_object library through Object_plugin, send a message built by frame_message through
// pass, and read the result from the message that comes out; no message means that the frame was
// dropped. A test builds its own plugins and messages, so nothing carries over to the next test,
// but within a test a message can be sent twice and drawing changes it in place.
struct Object_plugin : Started_plugin
{
    explicit Object_plugin(const Property_settings& values = {})
        : Started_plugin("detector_object", "under_test", values)
    {
    }
};

// The bytes go in as given and are not checked against size and format, so a test can also build a
// frame that is too short.
std::shared_ptr<pbc::BaseType> frame_message(const std::string& bytes, int width, int height,
                                             Pixel::PixelFormatType format = Pixel::PIX_FMT_RGB24)
{
    auto message = std::make_shared<pbc::BaseType>();
    auto* item = message->add_data();
    set_raw_video(*item, format, width, height);
    item->set_buffer(bytes);
    // A mark to look for afterwards: drawing leaves the data id empty, while a frame passed on as
    // it came still has it.
    item->set_dataid("camera frame");
    return message;
}

// The fields of a detection that the tests compare. A new field has to go into operator==,
// operator<< and the push_back in boxes_in, which fills the members by position.
struct Box
{
    std::string classification, tracking_id, certainty;
    std::int32_t x, y, width, height;
    bool operator==(const Box& o) const
    {
        return classification == o.classification && tracking_id == o.tracking_id &&
               certainty == o.certainty && x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// GoogleTest picks this operator up when a comparison fails, so the report reads like person_3 87%
// (40, 60, 100, 80) and not as raw bytes.
std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << b.classification << "_" << b.tracking_id << " " << b.certainty << "% (" << b.x << ", "
               << b.y << ", " << b.width << ", " << b.height << ")";
}

std::vector<Box> boxes_in(const pbc::BaseType& message)
{
    std::vector<Box> boxes;
    for (const auto& d : det::detections_from_message(message))
        boxes.push_back({d.classification, d.tracking_id, d.certainty, d.x, d.y, d.width, d.height});
    // Sorted from top to bottom, then from left to right, so the order of sensors and detections
    // in the message does not count. Different boxes with the same corner may come out in either
    // order, so an expected list should not rely on theirs.
    std::sort(boxes.begin(), boxes.end(),
              [](const Box& a, const Box& b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); });
    return boxes;
}

// Texts and defaults are compared word for word: a change to one of them in the plugin needs the
// same change here.
TEST(Object_detector, description_defaults_and_refused_values)
{
    Object_plugin plugin;
    ASSERT_TRUE(plugin.started);
    const auto& info = plugin.component->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::detector::object::Object_detector_plugin");
    EXPECT_EQ(info.display_name().str(), "Object detector");
    EXPECT_EQ(info.description().str(), "Object detector.");
    EXPECT_EQ(info.processing_policy(), cmp::message_processing_policy::Exclusive);
    EXPECT_EQ(info.input_pipes().at("input").display_name().str(), "input");
    EXPECT_EQ(info.output_pipes().at("output").description().str(), "output");
    expect_property_rows(
        *plugin.component,
        {
            {"draw_detections", "Draw detections", false, "Draw detections to the output."},
            {"threshold", "Threshold", std::int32_t{24},
             "Sets the minimum detection certainty in percentage."},
            {"nms", "NMS Threshold", std::int32_t{2}, "Sets the non maximum suppression threshold."},
            {"dir", "Directory", std::string(),
             "Enter the directory where .cfg, .weights and .names are located."},
        });
    expect_refuses_stored_values("detector_object",
                                 "keldo::cmp::plg: Component 'Object detector' with ID "
                                 "'8cdd0f3c-aea4-4c08-afd5-b4b35a7c1f49' does not support construction from "
                                 "properties.");
    // The log has to be captured before the call that writes to it. A message of the wrong type is
    // refused at the input: receive returns false, an error is logged and nothing is sent on.
    Captured_log log(log::Severity::Error);
    EXPECT_FALSE(plugin.component->receive("input", std::make_shared<Mistyped_base_type_message>(),
                                           cmp::Delivery_record{"up"}));
    EXPECT_TRUE(log.mentions("Downcast failed."));
    EXPECT_EQ(plugin.outputs->count(), 0u);
}

TEST(Object_detector, library_asks_hybrid_graphics_drivers_for_the_nvidia_gpu)
{
    void* library = ::dlopen(plugin_path("detector_object").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << ::dlerror();
    // dlsym finds this plain name only if the library exports it with C linkage. The pointer leads
    // into the library's own data, so the value is read before dlclose.
    const auto* value = static_cast<const std::int32_t*>(::dlsym(library, "NvOptimusEnablementCuda"));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 1);
    ::dlclose(library);
}

TEST(Object_detector, boxes_scaled_to_the_frame_and_named)
{
    // Both axes are scaled apart by frame size over network size, and the result is cut to a whole
    // number. In the first case x is 208 * 1920 / 416 = 960 and h is 26 * 1080 / 416 = 67.5, which
    // gives 67. The third case shrinks: y is 10 * 32 / 128 = 2.5, which gives 2.
    const struct
    {
        obj::Bounding_box box;
        std::uint32_t width, height;
        int network_width, network_height;
        obj::Bounding_box expected;
    } cases[] = {
        {{208, 104, 52, 26}, 1920, 1080, 416, 416, {960, 270, 240, 67}},
        {{208, 104, 52, 26}, 416, 416, 416, 416, {208, 104, 52, 26}},
        {{10, 10, 5, 5}, 64, 32, 128, 128, {5, 2, 2, 1}},
    };
    for (const auto& c : cases)
    {
        std::vector<obj::Bounding_box> boxes = {c.box};
        obj::scale_to_frame(boxes, c.width, c.height, c.network_width, c.network_height);
        EXPECT_EQ(std::vector<std::uint32_t>({boxes[0].x, boxes[0].y, boxes[0].w, boxes[0].h}),
                  std::vector<std::uint32_t>({c.expected.x, c.expected.y, c.expected.w, c.expected.h}));
    }
    // After the four box values come certainty, class index and track id.
    obj::Bounding_box person{1, 2, 3, 4, 0.876f, 0, 3};
    // Class index 7 lies beyond the three names given below, so the index itself becomes the
    // classification.
    obj::Bounding_box unnamed{5, 6, 7, 8, 0.5f, 7, 4};
    const auto detections = obj::to_detections({person, unnamed}, {"person", "bicycle", "car"});
    ASSERT_EQ(detections.size(), 2u);
    EXPECT_EQ(detections[0].classification, "person");
    EXPECT_EQ(detections[0].tracking_id, "3");
    // The certainty is cut, not rounded: 0.876 gives 87.
    EXPECT_EQ(detections[0].certainty, "87");
    EXPECT_EQ(detections[0].label, "person_3 (87%)");
    EXPECT_EQ(detections[1].classification, "7");
    EXPECT_EQ(detections[1].label, "7_4 (50%)");
}

TEST(Object_detector, model_files_of_a_folder)
{
    Temporary_folder folder;
    const auto dir = folder.path();
    // The names x.cf, cfg and .names2 come close to a wanted ending but must not be picked.
    for (const char* name : {"a.cfg", "b.cfg", "m.weights", "m.names", "x.cf", "cfg", ".names2"})
        write_text(dir / name, "");
    // A folder with a matching name must not be taken for the weights file, wherever it is listed.
    std::filesystem::create_directory(dir / "sub.weights");
    // The one listed last of the two, in the folder's own order.
    std::string last_cfg;
    // The order of directory_iterator is unspecified, so the expected file is worked out from the
    // folder itself and not written down as b.cfg.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".cfg")
            last_cfg = entry.path().string();
    auto files = obj::find_model_files(dir.string());
    EXPECT_EQ(files.cfg, last_cfg);
    EXPECT_EQ(files.weights, (dir / "m.weights").string());
    EXPECT_EQ(files.names, (dir / "m.names").string());

    // A name that is nothing but the ending still counts. std::filesystem treats .cfg as a stem
    // without an extension, so a lookup built on path::extension() would miss these files.
    Temporary_folder bare;
    write_text(bare.path() / ".cfg", "");
    write_text(bare.path() / ".weights", "");
    files = obj::find_model_files(bare.path().string());
    EXPECT_EQ(files.cfg, (bare.path() / ".cfg").string());
    EXPECT_EQ(files.weights, (bare.path() / ".weights").string());
    // A kind of file that is absent gives an empty path, and so does a folder that does not exist,
    // as the last check shows.
    EXPECT_EQ(files.names, "");
    EXPECT_EQ(obj::find_model_files((dir / "missing").string()).cfg, "");
}

// A model file is checked on what it opens as: a FIFO (also through a link,
// with or without a writer), a folder, a socket or a device is no regular
// file, told at once; the weights header is read through the same rule.
TEST(Object_detector, a_model_file_that_is_no_regular_file_is_named_without_waiting)
{
    for_each_read_input("m.weights", util::default_file_size_bound,
                        [](const Read_input& input, const std::filesystem::path& path)
                        {
                            // Inputs refused for their size alone are left out, since the text
                            // expected below is about the kind of file.
                            if (input.refused == util::File_read_failure::Kind::Too_large)
                                return;
                            const auto problem = obj::unreadable_file(path);
                            if (!input.refused)
                            {
                                EXPECT_FALSE(problem) << *problem;
                                return;
                            }
                            EXPECT_EQ(problem, "'" + path.string() + "' is not a regular file");
                            // One value is all that is asked for, yet the check already ends at
                            // the header, which it cannot get from such an input.
                            EXPECT_EQ(obj::short_weights_file(path, 1), "The weights file has no header.");
                        });
}

TEST(Object_detector, without_a_model_redraws_and_appends_the_message_detections)
{
    Object_plugin plugin({{"draw_detections", true}});
    // Initialisation succeeds although no model folder is set; the plugin then works with the
    // detections that a message brings along.
    ASSERT_TRUE(plugin.initialized);
    const int width = 320, height = 240;
    // BGR in: the drawn frame is RGB24.
    cv::Mat bgr(height, width, CV_8UC3, cv::Scalar(10, 20, 30));
    // total() counts pixels, so the string gets 320 * 240 * 3 = 230400 bytes. The matrix owns one
    // block without gaps between rows, which lets it be copied in one go.
    auto message = frame_message(std::string(reinterpret_cast<const char*>(bgr.data), bgr.total() * 3), width,
                                 height, Pixel::PIX_FMT_BGR24);
    // No detection: the frame is replaced by raw RGB, nothing appended.
    auto out = plugin.pass(message);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->sensors_size(), 0);
    // The pixel format sits in two nested protobuf extensions: the media properties and, inside
    // them, the video properties.
    const auto& video = out->data(0)
                            .metadata()
                            .codec()
                            .properties()
                            .GetExtension(pbd::MediaCodecProperties::MediaProperties)
                            .GetExtension(Pixel::VideoProperties);
    EXPECT_EQ(video.pixelformat(), Pixel::PIX_FMT_RGB24);
    EXPECT_TRUE(video.iskeyframe());
    EXPECT_EQ(out->data(0).dataid(), "");
    // The input pixel is blue 10, green 20, red 30, so the first output pixel is 30, 20, 10, or 1e
    // 14 0a.
    EXPECT_EQ(out->data(0).buffer().substr(0, 3), std::string("\x1e\x14\x0a", 3));

    const auto person = det::make_detection(
        {{"classification", "person"}, {"tracking_id", "3"}, {"certainty", "87"}}, 40, 60, 100, 80);
    det::add_regions_of_interest(*message, {person});
    // The first pass replaced the frame inside this message, so the buffer is filled again before
    // the message is reused.
    message->mutable_data(0)->set_buffer(
        std::string(reinterpret_cast<const char*>(bgr.data), bgr.total() * 3));
    out = plugin.pass(message);
    ASSERT_TRUE(out);
    // One sensor came in with the message and the plugin appends another with the same detection,
    // so person is found twice.
    ASSERT_EQ(out->sensors_size(), 2);
    EXPECT_EQ(boxes_in(*out), (std::vector<Box>{{"person", "3", "87", 40, 60, 100, 80},
                                                {"person", "3", "87", 40, 60, 100, 80}}));
    // The box outline in person's colour (first byte 255) at its left edge.
    const std::string& frame = out->data(0).buffer();
    // Row 100 lies between the box's top at 60 and its bottom at 140, so column 40 is on the left
    // edge. The byte offset is (100 * 320 + 40) * 3 = 96120.
    const std::size_t at = (std::size_t(60 + 40) * width + 40) * 3;
    // The fill holds only the values 10, 20 and 30, so this red comes from the drawing. The length
    // is given because the text contains zero bytes.
    EXPECT_EQ(frame.substr(at, 3), std::string("\xff\x00\x00", 3));

    // The drawing plugin changed the message it received, in place.
    EXPECT_EQ(message->data(0).dataid(), "");
    // Drawing off: the frame stays as it came, the detections go on again.
    Object_plugin quiet;
    // A new message has its data id again, which can then show whether the frame is left alone.
    message = frame_message(std::string(reinterpret_cast<const char*>(bgr.data), bgr.total() * 3), width,
                            height, Pixel::PIX_FMT_BGR24);
    det::add_regions_of_interest(*message, {person, person});
    out = quiet.pass(message);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->sensors_size(), 2);
    // Two detections came in under one sensor and go out once more under the appended one: 2 + 2 =
    // 4.
    EXPECT_EQ(det::detections_from_message(*out).size(), 4u);
    EXPECT_EQ(out->data(0).dataid(), "camera frame");
    // A message without data goes on unchanged.
    out = quiet.pass(std::make_shared<pbc::BaseType>());
    ASSERT_TRUE(out);
}

TEST(Object_detector, unsupported_layouts_and_short_frames_are_dropped_each_time)
{
    Captured_log log(log::Severity::Error);
    Object_plugin plugin;
    // Sent twice to one plugin, so that an error logged just for the first frame would fail the
    // count below.
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(plugin.pass(frame_message(std::string(64 * 48, '\0'), 64, 48, Pixel::PIX_FMT_GRAY8)));
    const auto lines = log.messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Object detector 'under_test': codec or pixel format not supported."),
              2);
    // A raw frame shorter than its layout is never uploaded.
    EXPECT_FALSE(plugin.pass(frame_message(std::string(100, '\0'), 64, 48)));
    EXPECT_TRUE(log.mentions("Object detector 'under_test': could not copy buffers:"));
    // A fitting frame afterwards goes through.
    EXPECT_TRUE(plugin.pass(frame_message(std::string(64 * 48 * 3, '\0'), 64, 48)));
}

} // namespace
} // namespace keldo::test
