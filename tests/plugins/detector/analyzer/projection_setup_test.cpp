// The Detection analyzer in projection mode, with set-up files written by
// the set-up writer (the message builder and both file encodings): the
// measurement in scene pixels, the forward mapping of a distorted camera
// view against the renderer's inverse, points the view does not show, and
// the set-up files that initialize refuses.
#include "analyzer_plugin.h"

#include "plugins/detector/analyzer/detection_analysis.h"

#include "keldo/prj/math/projection_chain.h"
#include "keldo/prj/math/view_projection.h"
#include "keldo/prj/setup_file.h"
#include "keldo/prj/setup_message_builder.h"
#include "keldo/prj/setup_reader.h"

#include "support/captured_log.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace model = keldo::prj::model;
namespace pm = keldo::prj::math;
using keldo::cmp::plg::detector::analyzer::Analyzer_settings;
using keldo::cmp::plg::detector::analyzer::Detection_analysis;
using keldo::cmp::plg::detector::analyzer::Setup_outcome;

// One scene of the given size holding the view, written by the writer.
fs::path write_setup(const fs::path& path, const std::shared_ptr<model::View>& view,
                     std::optional<model::Size> size)
{
    model::Setup setup;
    model::Scene scene;
    scene.size = size;
    scene.views.insert(view);
    setup.scenes.insert(scene);
    const auto message = prj::Setup_message_builder().build(setup);
    // The extension picks the encoding: .kbs gives the kbs form and any other name gets JSON, so a
    // test chooses the format by the file name alone.
    write_text(path, path.extension() == ".kbs" ? prj::setup_to_kbs(message) : prj::setup_to_json(message));
    return path;
}

// Each call builds new objects, so a test may change the view it got without touching another's.
// Camera and view both have a rotation, and the two differ, and the camera has distortion, offset
// and shear too, so a step left out of the mapping shows up in the result.
std::shared_ptr<model::View> distorted_view()
{
    auto camera = std::make_shared<model::Camera>();
    camera->intrinsic = std::make_shared<model::Intrinsic>();
    camera->intrinsic->projection = 1;
    camera->intrinsic->fov = {false, 1.3, 0.75};
    camera->intrinsic->distortion = model::Panotools{0.01, -0.06, 0.02};
    camera->intrinsic->offset = {false, 0.02, -0.01};
    camera->intrinsic->shear = {false, 0.01, -0.02};
    camera->extrinsic = std::make_shared<model::Extrinsic>();
    camera->extrinsic->orientation.rotation = model::Euler{0, 0.2, -0.1, 0.05};
    auto view = std::make_shared<model::View>();
    view->intrinsic = std::make_shared<model::Intrinsic>();
    view->intrinsic->projection = 1;
    view->intrinsic->fov = {false, 1.8, 0.75};
    view->extrinsic = std::make_shared<model::Extrinsic>();
    view->extrinsic->orientation.rotation = model::Euler{0, 0.25, -0.05, 0.0};
    view->camera = camera;
    return view;
}

// The last view of the last scene, as read back from the file.
model::View read_view(const fs::path& file)
{
    // The view is taken from the file and not from memory, so that the test computes with the same
    // values the component loads, whatever writing and reading did to them.
    const auto setup = prj::Setup_reader::read(file.string());
    EXPECT_FALSE(setup->scenes.empty());
    EXPECT_FALSE(setup->scenes.rbegin()->views.empty());
    return **setup->scenes.rbegin()->views.rbegin();
}

TEST(Detection_analyzer_projection, identity_view_measures_in_scene_pixels)
{
    Temporary_folder folder;
    // Segment (50, 70) to (150, 70) of a 200 x 100 frame: half the image's
    // width, which is 500 of a 1000 x 400 scene (1500 of the 3000 without size).
    const struct
    {
        const char* name;
        const char* file;
        std::optional<model::Size> size;
        double pixel_size;
        // Half the whole-numbered scene width times pixel_size: the kbs row's 1000.9 is cut to
        // 1000, and 0.5 x 1000 x 2.0 = 1000. With the fraction kept it would be 1000.9.
        double length;
    } cases[] = {
        {"json with a scene size", "identity.json", model::Size{1000.0, 400.0}, 1.0, 500.0},
        {"kbs with a scene size", "identity.kbs", model::Size{1000.9, 400.0}, 2.0, 1000.0},
        {"without a scene size: 3000 x 3000", "unsized.json", std::nullopt, 1.0, 1500.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = write_setup(folder.path() / c.file, std::make_shared<model::View>(), c.size);
        // The log must be open before the plugin is built, since the set-up is loaded while the
        // plugin starts.
        Captured_log log(log::Severity::Info);
        Analyzer_plugin plugin(
            {{"file", file.string()}, {"queue_size", std::uint32_t{1}}, {"pixel_size", c.pixel_size}});
        ASSERT_TRUE(plugin.started);
        EXPECT_TRUE(log.contains("Setup file '" + file.string() + "' has been loaded"));
        ASSERT_TRUE(plugin.receive(detection_message({tracked_box("1", 50, 40, 100, 30)}, 200, 100)));
        const auto lengths = lengths_of(plugin.last());
        ASSERT_EQ(lengths.size(), 1u);
        EXPECT_NEAR(lengths[0], c.length, 1e-9);
    }
}

TEST(Detection_analyzer_projection, distorted_camera_view_maps_forward_to_the_renderers_inverse)
{
    Temporary_folder folder;
    const auto file =
        write_setup(folder.path() / "camera.json", distorted_view(), model::Size{1920.0, 1080.0});
    const model::View view = read_view(file);
    const pm::View_projection<double> forward(view);
    const pm::Projection_chain<double> chain(view);
    int mapped = 0;
    // The grid has some 20 steps along each axis and stays inside -1 to 1, so up to 400 points are
    // tried.
    for (double x = -0.95; x <= 0.95; x += 0.1)
        for (double y = -0.95; y <= 0.95; y += 0.1)
        {
            const auto out = forward.map({x, y, 0.0});
            // NaN marks a point the view does not show. Such points are skipped here, and the
            // count after the loops keeps the test from passing when nearly all of them are.
            if (pm::has_nan(out))
                continue;
            ++mapped;
            const auto back = chain.to_camera_image(out);
            ASSERT_FALSE(pm::has_nan(back)) << x << ", " << y;
            EXPECT_NEAR(back.x, x, 1e-6) << x << ", " << y;
            EXPECT_NEAR(back.y, y, 1e-6) << x << ", " << y;
        }
    EXPECT_GT(mapped, 250);

    // The component's length is the distance of the mapped end points in
    // scene pixels: segment (100, 300) to (400, 300) of a 640 x 480 frame.
    const auto normalised = [](double px, double py) {
        // Pixels become coordinates from -1 to 1 with y pointing up: (100, 300) gives 100 / 640 x
        // 2 - 1 = -0.6875 and (1 - 0.625) x 2 - 1 = -0.25.
        return pm::Point<double>{px / 640.0 * 2 - 1, (1 - py / 480.0) * 2 - 1, 0.0};
    };
    const auto a = forward.map(normalised(100, 300));
    const auto b = forward.map(normalised(400, 300));
    ASSERT_FALSE(pm::has_nan(a) || pm::has_nan(b));
    // The range from -1 to 1 is two units wide and covers the whole scene, hence the halves before
    // the scene size. The flipped y needs no turning back, because only differences enter and
    // their sign drops out.
    const double expected = std::hypot((b.x - a.x) / 2 * 1920.0, (b.y - a.y) / 2 * 1080.0);
    Analyzer_plugin plugin({{"file", file.string()}, {"queue_size", std::uint32_t{1}}});
    ASSERT_TRUE(plugin.started);
    // The box's lower edge is the measured segment: 260 + 40 = 300 for y, and x from 100 to 100 +
    // 300 = 400.
    ASSERT_TRUE(plugin.receive(detection_message({tracked_box("1", 100, 260, 300, 40)})));
    const auto lengths = lengths_of(plugin.last());
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_NEAR(lengths[0], expected, 1e-9);
    // A plain scaling would give 300 x 1920 / 640 = 900, so a component that ignored the set-up's
    // camera could not pass.
    EXPECT_GT(std::abs(lengths[0] - 300.0 * 1920.0 / 640.0), 1.0) << "the distortion changes the length";
}

TEST(Detection_analyzer_projection, a_point_the_view_does_not_show_measures_nothing)
{
    Temporary_folder folder;
    auto view = distorted_view();
    // A narrow view turned away from the camera's right edge.
    view->intrinsic->fov = {false, 0.3, 0.75};
    view->extrinsic->orientation.rotation = model::Euler{0, -0.3, 0.0, 0.0};
    const auto file = write_setup(folder.path() / "narrow.kbs", view, model::Size{800.0, 600.0});
    const pm::View_projection<double> forward(read_view(file));
    // This confirms the premise with the projection itself; if the view did show the point, the
    // empty result below would say nothing about hidden points.
    ASSERT_TRUE(pm::has_nan(forward.map({0.9, -0.3, 0.0})));

    Analyzer_plugin plugin({{"file", file.string()}, {"queue_size", std::uint32_t{1}}});
    ASSERT_TRUE(plugin.started);
    // The right end point at x 608 of 640 (0.9), y 312 of 480 (-0.3).
    ASSERT_TRUE(plugin.receive(detection_message({tracked_box("1", 508, 272, 100, 40)})));
    // A hidden end point is no error: the message goes on with just its own regions-of-interest
    // sensor, and no empty length sensor is added.
    EXPECT_EQ(plugin.forwarded(), 1u);
    EXPECT_TRUE(lengths_of(plugin.last()).empty());
    EXPECT_EQ(plugin.last().sensors_size(), 1);
}

TEST(Detection_analyzer_projection, setup_files_that_initialize_refuses)
{
    Temporary_folder folder;
    const auto good = write_setup(folder.path() / "good.json", std::make_shared<model::View>(), std::nullopt);
    // The text is that of the good file, so the refusal must come from the extension. The folder
    // below has a fitting extension and exists, so being there under the right name is not enough
    // either.
    write_text(folder.path() / "setup.txt", file_text(good));
    write_text(folder.path() / "broken.json", "{\"scenes\": [");
    write_text(folder.path() / "wrong.json", "[1, 2]");
    fs::create_directories(folder.path() / "folder.json");
    const struct
    {
        const char* name;
        std::string file;
        // A name that cannot be loaded is logged with its path. A file that opens but does not
        // parse, or parses to an array, ends in an exception, of which just the logged prefix is
        // checked.
        bool loaded;
        std::string logged;
    } cases[] = {
        {"empty: no set-up", "", true, "Setup file '' has been loaded"},
        {"written set-up", good.string(), true, "Setup file '" + good.string() + "' has been loaded"},
        {"misspelled name", (folder.path() / "god.json").string(), false,
         "Cannot load setup file '" + (folder.path() / "god.json").string() + "'"},
        {"a .txt file", (folder.path() / "setup.txt").string(), false,
         "Cannot load setup file '" + (folder.path() / "setup.txt").string() + "'"},
        {"a folder", (folder.path() / "folder.json").string(), false,
         "Cannot load setup file '" + (folder.path() / "folder.json").string() + "'"},
        {"malformed json", (folder.path() / "broken.json").string(), false, "Exception: "},
        {"json that is no object", (folder.path() / "wrong.json").string(), false, "Exception: "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Captured_log log(log::Severity::Info);
        Analyzer_plugin plugin({{"file", c.file}});
        EXPECT_EQ(plugin.initialized, c.loaded);
        EXPECT_TRUE(log.mentions(c.logged)) << ::testing::PrintToString(log.messages());
    }
}

TEST(Detection_analyzer_projection, last_scene_size_and_a_failed_read_keeps_the_held_setup)
{
    Temporary_folder folder;
    const auto good =
        write_setup(folder.path() / "good.json", std::make_shared<model::View>(), model::Size{640.0, 480.0});
    write_text(folder.path() / "broken.json", "{");
    Detection_analysis analysis;
    Analyzer_settings settings;
    settings.file = good.string();
    ASSERT_EQ(analysis.configure(settings), Setup_outcome::loaded);
    EXPECT_EQ(analysis.measurement_width(), 640u);
    EXPECT_EQ(analysis.measurement_height(), 480u);
    settings.file = (folder.path() / "broken.json").string();
    // The failed read must throw before the held set-up is replaced. The next checks need it still
    // there: the width remains 640 and not the default 3000.
    EXPECT_ANY_THROW(analysis.configure(settings));
    ASSERT_NE(analysis.setup(), nullptr);
    EXPECT_EQ(analysis.measurement_width(), 640u);
    // Back to no set-up: frame pixels again, at the default size.
    settings.file.clear();
    // An empty name counts as loaded too, yet leaves no set-up behind, so callers cannot take
    // Setup_outcome::loaded as proof that setup() is not null.
    ASSERT_EQ(analysis.configure(settings), Setup_outcome::loaded);
    EXPECT_EQ(analysis.setup(), nullptr);
    EXPECT_EQ(analysis.measurement_width(), 3000u);
    EXPECT_FALSE(analysis.tracks().projection_mode());
}

} // namespace
} // namespace keldo::test
