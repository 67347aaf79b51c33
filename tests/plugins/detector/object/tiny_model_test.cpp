// The Object detector with the tiny model: the adapter's boxes against
// OpenCV's dnn reader and Darknet's command line, the plugin's sensor, tracks
// over frames, a new set-up for another frame size, names files, and the
// models that leave initialisation failing while the process goes on.
#include "plugins/detector/object/darknet_detector.h"
#include "plugins/detector/object/model_check.h"

#include "keldo/cmp/detection/detection.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "tiny_model.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/plugin_components.h"
#include "support/component/started_plugin.h"
#include "support/data/raw_video.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include <unistd.h>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
namespace det = keldo::cmp::detection;
namespace obj = keldo::cmp::plg::detector::object;
using Pixel = pbd::VideoCodecProperties;

// Runs the Object detector on a model small enough to work out its result by hand, and checks the
// boxes in network pixels, in frame pixels and as drawn. write_tiny_model fills a temporary
// folder, red_squares paints the input, and a 16 x 16 network cell full of red gives one box. One
// test calls obj::Detector directly and compares it with two outside programs; the others go
// through Model_plugin, which initialises while it is constructed. The folder therefore has to be
// complete, or spoilt where a test wants that, before the plugin is created.
constexpr int n = tiny_network_size;

// Turns interleaved RGB bytes into planes, all red values first, then green, then blue, scaled to
// 0 to 1. The green of pixel 1 moves from rgb[4] to planes[width * height + 1].
std::vector<float> planar_input(const std::string& rgb, int width, int height)
{
    std::vector<float> planes(std::size_t(width) * height * 3);
    // The cast to unsigned char matters where char is signed: full red is stored as char(255),
    // which would otherwise read as -1 and give a negative input.
    for (int c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
            planes[std::size_t(c) * width * height + i] = static_cast<unsigned char>(rgb[i * 3 + c]) / 255.0f;
    return planes;
}

// Has to match the lines of the reference script character for character, since the two are
// compared as text. A box of class 0 reads like 0 0.964351 16 16 16 16: class, certainty, x, y,
// width, height.
std::string box_line(const obj::Bounding_box& b)
{
    char certainty[32];
    std::snprintf(certainty, sizeof(certainty), "%.6f", b.prob);
    return std::to_string(b.obj_id) + " " + certainty + " " + std::to_string(b.x) + " " +
           std::to_string(b.y) + " " + std::to_string(b.w) + " " + std::to_string(b.h);
}

// Sets only the folder and drawing; threshold and nms stay at the plugin's defaults.
struct Model_plugin : Started_plugin
{
    explicit Model_plugin(const std::filesystem::path& dir, bool draw = false)
        : Started_plugin("detector_object", "under_test", {{"dir", dir.string()}, {"draw_detections", draw}})
    {
    }

    using Started_plugin::pass;
    std::shared_ptr<pbc::BaseType> pass(const std::string& rgb, int width, int height)
    {
        auto message = std::make_shared<pbc::BaseType>();
        auto* item = message->add_data();
        set_raw_video(*item, Pixel::PIX_FMT_RGB24, width, height);
        item->set_buffer(rgb);
        // Calls the overload inherited from Started_plugin. The using declaration is needed
        // because a member function named pass hides the base's functions of that name.
        return pass(message);
    }
};

TEST(Tiny_model, adapter_agrees_with_opencv_dnn_and_the_darknet_command_line)
{
    Temporary_folder folder;
    write_tiny_model(folder.path());
    // The first square covers 2 x 2 cells and the second covers one, which makes the five boxes
    // expected below.
    const std::string rgb = red_squares(n, n, {{16, 16, 32}, {96, 80, 16}});
    obj::Detector detector((folder.path() / "tiny.cfg").string(), (folder.path() / "tiny.weights").string(),
                           0);
    // This 0.02 and the 0.24 passed to detect are the plugin's default numbers 2 and 24 over 100.
    // Boxes of neighbouring cells only touch, so their overlap is 0 and suppression keeps them.
    detector.nms = 0.02f;
    ASSERT_EQ(detector.get_net_width(), n);
    ASSERT_EQ(detector.get_net_height(), n);
    auto input = planar_input(rgb, n, n);
    // The descriptor takes a bare pointer to the planes, so input has to outlive the call.
    const auto boxes = detector.detect(obj::Image_descriptor{n, n, 3, input.data()}, 0.24f);
    ASSERT_EQ(boxes.size(), 5u);
    std::vector<std::string> ours;
    for (const auto& b : boxes)
    {
        EXPECT_EQ(b.w, 16u);
        EXPECT_EQ(b.h, 16u);
        EXPECT_EQ(b.x % 16, 0u);
        // Full red gives an objectness of sigmoid(-4 + 8) and the class is sigmoid(4), so the
        // product is 0.98201 * 0.98201 = 0.96435. A black cell gets sigmoid(-4) * 0.98201, about
        // 0.018, far below the threshold.
        EXPECT_NEAR(b.prob, tiny_certainty, 1e-5);
        ours.push_back(box_line(b));
    }

    write_text(folder.path() / "frame.raw", rgb);
    // Size and thresholds are written out as text here. They have to follow n and the values used
    // above, or the two sides no longer run the same case.
    auto theirs = command_output_lines(
        std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_DNN_REFERENCE + " '" +
        (folder.path() / "tiny.cfg").string() + "' '" + (folder.path() / "tiny.weights").string() + "' '" +
        (folder.path() / "frame.raw").string() + "' 128 128 0.24 0.02 2>/dev/null");
    // Both lists are sorted as text, so the order in which each reader reports its boxes does not
    // count.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);

    // Darknet's own command line on the same picture (it reads RGB from a
    // PNG; a square picture of the network's size is not letterboxed).
    cv::Mat picture(n, n, CV_8UC3, const_cast<char*>(rgb.data()));
    cv::Mat bgr;
    // imwrite expects BGR. Without the swap the squares would reach Darknet as blue, and the model
    // reacts to red alone.
    cv::cvtColor(picture, bgr, cv::COLOR_RGB2BGR);
    ASSERT_TRUE(cv::imwrite((folder.path() / "frame.png").string(), bgr));
    // Darknet's own names file has one name per line.
    write_text(folder.path() / "lines.names", "person\nbicycle\ncar\n");
    write_text(folder.path() / "tiny.data",
               "classes=3\nnames=" + (folder.path() / "lines.names").string() + "\n");
    // The command changes into the folder because the file names are relative and Darknet writes
    // the picture named by -out to its current folder.
    const auto printed =
        command_output_lines("cd '" + folder.path().string() +
                             "' && darknet detector test tiny.data tiny.cfg tiny.weights frame.png "
                             "-thresh 0.24 -out predicted 2>/dev/null");
    // Detection lines are told from the rest of the output by their percent sign. They are matched
    // on class, certainty and number, not on position.
    std::vector<std::string> named;
    for (const auto& line : printed)
        if (line.find("%") != std::string::npos)
            named.push_back(line);
    char expected[32];
    // This format rounds while the plugin cuts; 96.435 gives 96 either way.
    std::snprintf(expected, sizeof(expected), "person: %.0f%%", boxes[0].prob * 100);
    EXPECT_EQ(named, std::vector<std::string>(5, expected));
}

TEST(Tiny_model, plugin_appends_scaled_detections_and_tracks_keep_their_ids)
{
    Temporary_folder folder;
    write_tiny_model(folder.path());
    Model_plugin plugin(folder.path());
    ASSERT_TRUE(plugin.initialized);
    // A 256 x 256 frame: network pixels times 2. Square A moves one cell to
    // the right per frame, square B stays far away.
    std::string a_track, b_track;
    // Tracks carry over from one frame to the next, so the five frames go through one plugin in
    // order. In frame 3, A starts at x = 96, which is 48 in network pixels, the edge of the fourth
    // cell.
    for (int frame = 0; frame < 5; ++frame)
    {
        SCOPED_TRACE(frame);
        const auto out = plugin.pass(red_squares(256, 256, {{32 * frame, 0, 32}, {192, 192, 32}}), 256, 256);
        ASSERT_TRUE(out);
        const auto detections = det::detections_from_message(*out);
        ASSERT_EQ(detections.size(), 2u);
        ASSERT_EQ(out->sensors_size(), 1);
        for (const auto& d : detections)
        {
            EXPECT_EQ(d.classification, "person");
            EXPECT_EQ(d.certainty, std::to_string(int(tiny_certainty * 100)));
            EXPECT_EQ(d.width, 32);
            EXPECT_EQ(d.height, 32);
            // A stays in the top row in each frame, so y alone tells the two squares apart.
            std::string& track = d.y == 0 ? a_track : b_track;
            if (d.y == 0)
                EXPECT_EQ(d.x, 32 * frame);
            else
                EXPECT_EQ(d.x, 192);
            // Frame 0 sets the id that the later frames have to repeat; the check that follows
            // says something only from frame 1 on.
            if (frame == 0)
                track = d.tracking_id;
            EXPECT_EQ(d.tracking_id, track);
        }
        EXPECT_NE(a_track, b_track);
    }
    // Another frame size gets a set-up of its own: the same squares in a
    // frame twice as wide give boxes twice as wide.
    const auto wide = plugin.pass(red_squares(512, 256, {{0, 0, 64}}), 512, 256);
    ASSERT_TRUE(wide);
    const auto detections = det::detections_from_message(*wide);
    ASSERT_FALSE(detections.empty());
    EXPECT_EQ(detections[0].width, 64);
    EXPECT_EQ(detections[0].height, 32);
}

TEST(Tiny_model, drawn_frame_carries_boxes_in_the_class_colour)
{
    Temporary_folder folder;
    // Class 2 gets the bias 4 and the other two keep -4, so person and bicycle stay near 0.018 and
    // only car is reported.
    write_tiny_model(folder.path(), 2);
    Model_plugin plugin(folder.path(), true);
    ASSERT_TRUE(plugin.initialized);
    const auto out = plugin.pass(red_squares(n, n, {{64, 64, 16}}), n, n);
    ASSERT_TRUE(out);
    const auto detections = det::detections_from_message(*out);
    ASSERT_EQ(detections.size(), 1u);
    EXPECT_EQ(detections[0].classification, "car");
    // The outline's bottom edge is in car's colour (0, 0, 255).
    const std::string& frame = out->data(0).buffer();
    // The box starts at row 64 and is 16 high, so its last row is 79, and column 70 lies between
    // its sides. The input is red at this pixel, so blue can only come from the outline.
    const std::size_t at = (std::size_t(64 + 15) * n + 70) * 3;
    EXPECT_EQ(frame.substr(at, 3), std::string("\x00\x00\xff", 3));
}

TEST(Tiny_model, names_on_one_line_or_several_and_classes_beyond_them)
{
    // Names are split at runs of spaces, tabs and line ends, so empty lines do not shift the class
    // numbers. With person as the only name, class 2 is reported by its index as text.
    const struct
    {
        const char* names;
        const char* expected;
    } cases[] = {
        {"person bicycle car", "car"},
        {"person\nbicycle\ncar\n", "car"},
        {"  person \t bicycle\n\n car", "car"},
        {"person", "2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.names);
        Temporary_folder folder;
        write_tiny_model(folder.path(), 2, c.names);
        Model_plugin plugin(folder.path());
        ASSERT_TRUE(plugin.initialized);
        const auto out = plugin.pass(red_squares(n, n, {{0, 0, 16}}), n, n);
        ASSERT_TRUE(out);
        const auto detections = det::detections_from_message(*out);
        ASSERT_EQ(detections.size(), 1u);
        EXPECT_EQ(detections[0].classification, c.expected);
    }
}

TEST(Tiny_model, bad_models_fail_initialisation_and_the_process_goes_on)
{
    const struct
    {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
        const char* logged;
    } cases[] = {
        {"weights missing", [](const auto& dir) { std::filesystem::remove(dir / "tiny.weights"); },
         "Object detector: Files not found."},
        {"names missing", [](const auto& dir) { std::filesystem::remove(dir / "tiny.names"); },
         "Object detector: Files not found."},
        {"weights a dangling link",
         [](const auto& dir)
         {
             std::filesystem::remove(dir / "tiny.weights");
             // The folder still lists the link, but its target does not exist, and this counts as
             // a missing file, not as an unreadable one.
             std::filesystem::create_symlink(dir / "gone", dir / "tiny.weights");
         },
         "Object detector: Files not found."},
        {"cfg without sections", [](const auto& dir) { write_text(dir / "tiny.cfg", "batch=1\n"); },
         "cannot be loaded:"},
        {"empty cfg", [](const auto& dir) { write_text(dir / "tiny.cfg", ""); },
         "Config file has no sections"},
        {"cfg with an unknown layer",
         [](const auto& dir)
         {
             // The tiny configuration has to contain [maxpool]: if find came back with npos,
             // replace would throw std::out_of_range.
             auto text = file_text(dir / "tiny.cfg");
             text.replace(text.find("[maxpool]"), 9, "[maxpoool]");
             write_text(dir / "tiny.cfg", text);
         },
         "Type not recognized: [maxpoool]"},
        // Darknet reads what the file holds and leaves the rest of the
        // parameters at 0: a network of zeros that finds boxes everywhere.
        {"weights of the header only",
         [](const auto& dir)
         {
             // The header takes 3 * 4 + 8 = 20 bytes, so no weight is left after it.
             const auto text = file_text(dir / "tiny.weights");
             write_text(dir / "tiny.weights", text.substr(0, 20));
         },
         "holds 0 values"},
        {"weights cut short by one value",
         [](const auto& dir)
         {
             // The full file has 8 biases and 24 kernel values, 32 floats; four bytes less leave
             // 31.
             const auto text = file_text(dir / "tiny.weights");
             write_text(dir / "tiny.weights", text.substr(0, text.size() - 4));
         },
         "the network needs"},
        {"cfg without a detection layer",
         [](const auto& dir)
         {
             auto text = file_text(dir / "tiny.cfg");
             // Keeps what comes before the detection layer. Without a [yolo] section substr would
             // keep the whole text and the model would not be spoilt.
             write_text(dir / "tiny.cfg", text.substr(0, text.find("[yolo]")));
         },
         "cannot be loaded:"},
    };
    // A loading error that ended the process would stop the whole test run here, so reaching the
    // next case is part of the check.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Log and folder are created before the plugin, so they catch its start-up messages and
        // are destroyed after it.
        Captured_log log(log::Severity::Error);
        Temporary_folder folder;
        write_tiny_model(folder.path());
        c.spoil(folder.path());
        Model_plugin plugin(folder.path());
        EXPECT_FALSE(plugin.initialized);
        EXPECT_TRUE(log.mentions(c.logged)) << ::testing::PrintToString(log.messages());
    }
    // Files that cannot be read (not testable as root, who reads all).
    if (::geteuid() == 0)
        return;
    // Both files exist here, so the lookup finds them and the failure comes from opening them,
    // with messages other than the one for missing files.
    const struct
    {
        const char* file;
        const char* logged;
    } unreadable[] = {
        {"tiny.weights", "cannot be read"},
        {"tiny.names", "Object detector: Could not open names file."},
    };
    for (const auto& c : unreadable)
    {
        SCOPED_TRACE(c.file);
        Captured_log log(log::Severity::Error);
        Temporary_folder folder;
        write_tiny_model(folder.path());
        // Taking the permissions from the file does not stop its removal later, which depends on
        // the rights to the folder.
        std::filesystem::permissions(folder.path() / c.file, std::filesystem::perms::none);
        Model_plugin plugin(folder.path());
        EXPECT_FALSE(plugin.initialized);
        EXPECT_TRUE(log.mentions(c.logged));
    }
}

} // namespace
} // namespace keldo::test
