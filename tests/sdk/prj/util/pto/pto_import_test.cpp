// Project-script import: the scene, lenses, poses, photometrics and images
// that a script gives, the language the import accepts and refuses, the
// report of a refused script, and scripts written by the panorama
// stitcher's own command-line tools.
#include "keldo/prj/util/pto/pto_import.h"

#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{

namespace m = keldo::prj::model;
namespace fs = std::filesystem;
using keldo::prj::util::pto::import_pto;

// Several fields of view are compared with EXPECT_EQ, so the digits matter: 2 * pi must be exactly
// the double that the import computes for v360.
constexpr double pi = 3.141592653589793;

// Multiplies before it divides. Results are compared exactly in many tests, for instance the yaw
// of y90, and another order of the two operations could round to a neighbouring double.
double radians(double degrees)
{
    return degrees * pi / 180.0;
}

// Outcome of one import. A refused script leaves setup null and puts its report in reports; an
// accepted one leaves reports empty. Tests assert setup before they call scene() or views(), since
// both dereference it without a check.
struct Imported
{
    std::unique_ptr<m::Setup> setup;
    std::vector<std::string> reports;

    // Takes the first scene, so the setup must hold at least one.
    const m::Scene& scene() const { return *setup->scenes.begin(); }

    // The views by the name of their camera's image.
    std::map<std::string, std::shared_ptr<m::View>> views() const
    {
        // The key is the image name without folder and extension, so "pics/IMG_1.JPG" is found as
        // "IMG_1". Two images of the same name would leave just the later one in the map, and the
        // order is that of the names, not of the script.
        std::map<std::string, std::shared_ptr<m::View>> found;
        for (const auto& view : scene().views)
            found[view->camera->imagery->metadata->name] = view;
        // The map is a copy, but its pointers share the views with the scene. A test may therefore
        // keep a reference into a view after the temporary map has gone, as long as the Imported
        // itself lives.
        return found;
    }
};

// Runs the import with a reporter that appends each report to the result. Without a path the
// script's images are only named; with one, they are looked up from the script's folder and
// embedded.
Imported import(const std::string& script, const std::optional<fs::path>& path = std::nullopt)
{
    Imported result;
    // The import takes a Boost path while the tests work with std::filesystem, so the path is
    // converted by way of its string. It stays empty when the caller gives none, which the import
    // treats differently from a path.
    std::optional<boost::filesystem::path> script_path;
    if (path)
        script_path = boost::filesystem::path(path->string());
    result.setup = import_pto(
        script, [&](const std::string& text) { result.reports.push_back(text); }, script_path);
    return result;
}

// Builds the end that a refusal report must have. The rest of the script goes in verbatim, line
// breaks included, so a case has to give it to the last character.
std::string report_tail(const std::string& rest)
{
    return "\n-------------------------\nParsing failed\nstopped at: " + rest +
           "\"\n-------------------------\n";
}

// Reads the rotation as Euler angles. std::get throws if the pose holds another kind of rotation,
// which fails the test; the reference points into the pose and is valid only while that lives.
const m::Euler& euler(const m::Extrinsic& pose)
{
    return std::get<m::Euler>(pose.orientation.rotation);
}

// Covers the basic split: the panorama line gives one lens and pose that all views share, while
// each image line gives a camera with its own lens and pose.
TEST(Pto_import, panorama_of_two_images_gives_one_scene_through_the_master_lens_and_pose)
{
    const Imported imported = import("p f2 w3000 h1500 v360\n"
                                     "i f0 v90 w4000 h3000 r0 p0 y0 n\"a.jpg\"\n"
                                     "i f0 v90 w4000 h3000 r0 p0 y90 n\"b.jpg\"\n");
    ASSERT_TRUE(imported.setup);
    EXPECT_TRUE(imported.reports.empty());
    ASSERT_EQ(imported.setup->scenes.size(), 1u);
    const m::Scene& scene = imported.scene();
    ASSERT_TRUE(scene.metadata);
    EXPECT_EQ(scene.metadata->name, "Hugin Nona Script");
    EXPECT_EQ(scene.metadata->description, "Setup created from pto file.");
    EXPECT_EQ(scene.size, (m::Size{3000, 1500}));
    // 3000 / 1500, width over height. The ratio in a field of view is the other way round, height
    // over width, hence 0.5 for the same panorama below.
    EXPECT_EQ(scene.aspect_ratio, 2.0);

    auto views = imported.views();
    // Must hold before the lookups below: operator[] adds a null pointer for a name that is not
    // there, and that would then be dereferenced.
    ASSERT_EQ(views.size(), 2u);
    const auto& a = *views["a"];
    const auto& b = *views["b"];
    // Compares pointers, not values: both views must refer to the same lens object, and on the
    // next line to the same pose object.
    EXPECT_EQ(a.intrinsic, b.intrinsic);
    EXPECT_EQ(a.extrinsic, b.extrinsic);
    EXPECT_EQ(a.image_plane, m::Plane{});
    EXPECT_EQ(a.intrinsic->projection, 2);
    EXPECT_EQ(a.intrinsic->fov, (m::Field_of_view{true, 2 * pi, 0.5}));
    EXPECT_EQ(a.intrinsic->metadata->name, "intrinsics - master");
    EXPECT_EQ(a.extrinsic->metadata->name, "extrinsics - master");
    // The master pose has no rotation of its own. The angles of an image line stay on its camera,
    // as the yaw checks at the end show.
    EXPECT_EQ(a.extrinsic->orientation.rotation, m::Rotation(m::Euler{}));
    EXPECT_TRUE(a.extrinsic->orientation.dynamic);

    for (const auto* view : {&a, &b})
    {
        const m::Camera& camera = *view->camera;
        EXPECT_EQ(camera.intrinsic->projection, 1);
        // v90 gives pi / 2, and 3000 / 4000 gives the ratio 0.75. The leading flag is false here
        // but true for the master lens.
        EXPECT_EQ(camera.intrinsic->fov, (m::Field_of_view{false, pi / 2, 0.75}));
        EXPECT_EQ(camera.intrinsic->metadata->name, "intrinsic - ");
        EXPECT_EQ(camera.extrinsic->metadata->name, "extrinsic - ");
        EXPECT_FALSE(camera.extrinsic->orientation.dynamic);
        EXPECT_EQ(camera.photometric->mask, m::Mask(m::Decay{1.0}));
        EXPECT_FALSE(camera.photometric->vignetting_correction);
        // The import had no script path, so the source is the variant's first alternative, the one
        // that only names the image.
        EXPECT_EQ(camera.imagery->source.index(), 0u);
    }
    // The two lenses have equal values but are separate objects, because the second line repeats
    // the keys instead of linking to image 0.
    EXPECT_NE(a.camera->intrinsic, b.camera->intrinsic);
    EXPECT_EQ(euler(*a.camera->extrinsic).yaw, 0.0);
    EXPECT_EQ(euler(*b.camera->extrinsic).yaw, radians(90));
}

// A crop changes three things together: the part of the image that is used, the lens that
// describes this part, and the mask. The script's f0 without a crop would give a Decay mask, as
// the next test shows.
TEST(Pto_import, crop_gives_a_square_selection_a_round_mask_and_a_narrower_lens)
{
    // S gives left, right, top, bottom: a region 400 wide and 300 high. The largest centred square
    // has side 300 and starts at x = 100 + (400 - 300) / 2 = 150, y = 0. As fractions of 600 × 400
    // that is 0.25, 0, 0.5 and 0.75.
    const Imported imported = import("p f2 w100 h50 v360\n"
                                     "i f0 v60 w600 h400 S100,500,0,300 n\"a.jpg\"\n");
    ASSERT_TRUE(imported.setup);
    const m::Camera& camera = *imported.views().at("a")->camera;
    // The square of side 300 centred in 400 × 300 at (150, 0).
    EXPECT_EQ(camera.image_plane, (m::Plane{false, 0.25, 0, 0.5, 0.75}));
    // The tangent of the half angle scales with the width, not the angle itself. The square covers
    // 300 of 600 pixels, so tan(30°) is halved and 60° becomes about 32.2°, not 30°.
    EXPECT_DOUBLE_EQ(camera.intrinsic->fov.value, 2 * std::atan(std::tan(radians(60) / 2) * 0.5));
    EXPECT_EQ(camera.intrinsic->fov.ratio, 1.0);
    // Distance from the centre of the square to the centre of the whole image, in units of the
    // square's side. The image centre is (300, 200) and the square's is (300, 150), which gives 0
    // and 50 / 300.
    EXPECT_DOUBLE_EQ(camera.intrinsic->offset.x, (300 - 150 - 150) / 300.0);
    EXPECT_DOUBLE_EQ(camera.intrinsic->offset.y, (200 - 0 - 150) / 300.0);
    EXPECT_EQ(camera.photometric->mask, m::Mask(m::Radial{0, 1.0, 1.0, 0, m::Offset{}}));
}

// Pins the mask that each tested lens format gets when there is no crop: f0 a decay, f2 and f21 a
// radial mask, f4 and f7 a constant one.
TEST(Pto_import, mask_follows_the_lens_projection)
{
    struct Case
    {
        const char* format;
        m::Mask mask;
    } cases[] = {
        {"f0", m::Decay{1.0}},    {"f2", m::Radial{0, 1.0, 1.0, 0, m::Offset{}}},
        {"f4", m::Constant{1.0}}, {"f21", m::Radial{0, 1.0, 1.0, 0, m::Offset{}}},
        {"f7", m::Constant{1.0}},
    };
    for (const Case& c : cases)
    {
        // The image is square and has neither crop nor vignetting keys, so nothing but the format
        // can decide the mask.
        const Imported imported = import("p w10 h10\ni w10 h10 " + std::string(c.format) + " n\"a\"\n");
        ASSERT_TRUE(imported.setup) << c.format;
        EXPECT_EQ(imported.views().at("a")->camera->photometric->mask, c.mask) << c.format;
    }
}

// With Va 1 and the other coefficients 0 the polynomial is 1 at every radius and corrects nothing,
// so the import leaves the correction out instead of storing a neutral one.
TEST(Pto_import, vignetting_is_kept_unless_it_is_the_identity)
{
    const Imported identity = import("p w10 h10\ni w1000 h500 Va1 Vb0 Vc0 Vd0 Vx0 Vy0 n\"a\"\n");
    ASSERT_TRUE(identity.setup);
    EXPECT_FALSE(identity.views().at("a")->camera->photometric->vignetting_correction);

    const Imported radial = import("p w10 h10\ni w1000 h500 Va1 Vb-0.1 Vc0 Vd0 Vx10 Vy-5 n\"a\"\n");
    ASSERT_TRUE(radial.setup);
    // Refers to the optional inside the photometric, which the setup keeps alive after the
    // temporary map is gone.
    const auto& correction = radial.views().at("a")->camera->photometric->vignetting_correction;
    ASSERT_TRUE(correction);
    // The centre is given in pixels and stored as a fraction of each side: 10 / 1000 = 0.01 and -5
    // / 500 = -0.01. The coefficients are taken over unchanged.
    EXPECT_EQ(*correction, m::Vignetting_correction(m::Radial{1, -0.1, 0, 0, m::Offset{false, 0.01, -0.01}}));
}

// A translation leaves the camera and goes to the pose of the view, while the rotation stays with
// the camera. Images with equal translations share one such pose; an image without any uses the
// master pose.
TEST(Pto_import, translation_moves_to_the_view_pose_shared_by_equal_translations)
{
    const Imported imported = import("p w10 h10\n"
                                     "i w10 h10 r0 p0 y30 TrX1 TrY2 TrZ3 n\"a\"\n"
                                     "i w10 h10 TrX1 TrY2 TrZ3 n\"b\"\n"
                                     "i w10 h10 n\"c\"\n");
    ASSERT_TRUE(imported.setup);
    auto views = imported.views();
    const m::View& a = *views["a"];
    // The Y and Z axes change places: TrX1 TrY2 TrZ3 becomes the position 1, 3, 2. Three different
    // values are used so that a wrong order shows.
    EXPECT_EQ(a.extrinsic->position, (m::Position{false, 1, 3, 2}));
    EXPECT_EQ(a.extrinsic->orientation, (m::Orientation{m::Euler{}, true}));
    // A pose made for a translation has no metadata, which tells it from the master pose with its
    // name.
    EXPECT_FALSE(a.extrinsic->metadata);
    // The camera must no longer hold the translation, or it would count twice, once in the camera
    // and once in the view.
    EXPECT_EQ(a.camera->extrinsic->position, m::Position{});
    EXPECT_EQ(euler(*a.camera->extrinsic).yaw, radians(30));
    // Image b has no rotation keys but the same translation as a, and that alone is enough to
    // share the pose object.
    EXPECT_EQ(views["b"]->extrinsic, a.extrinsic);
    EXPECT_EQ(views["c"]->extrinsic->metadata->name, "extrinsics - master");
}

// The translation is moved out of a pose that two images share. The second image must still find
// it after the first has been handled; read as zero, it would send image b to the master pose.
TEST(Pto_import, linked_pose_keeps_its_translation_for_every_image_that_shares_it)
{
    const Imported imported = import("p w10 h10\n"
                                     "i w10 h10 TrX1 TrY2 TrZ3 n\"a\"\n"
                                     "i w10 h10 TrX=0 TrY=0 TrZ=0 n\"b\"\n");
    ASSERT_TRUE(imported.setup);
    auto views = imported.views();
    EXPECT_EQ(views["a"]->camera->extrinsic, views["b"]->camera->extrinsic);
    EXPECT_EQ(views["b"]->extrinsic, views["a"]->extrinsic);
    // Same swap of Y and Z as for an unlinked image, applied once although two images go through
    // it.
    EXPECT_EQ(views["b"]->extrinsic->position, (m::Position{false, 1, 3, 2}));
}

// A link such as v=0 makes the image use the whole lens of image 0, not just the linked value, so
// the position of the link within the line matters.
TEST(Pto_import, links_share_the_lens_of_an_earlier_image)
{
    // Keys after the link change the shared lens, keys before it are lost.
    const Imported imported = import("p w10 h10\n"
                                     "i w10 h10 f0 v50 a0.1 b0 c0 n\"a\"\n"
                                     "i w10 h10 a0.5 b0 c0 v=0 d4 e2 n\"b\"\n"
                                     "i w10 h10 f=2 n\"c\"\n");
    ASSERT_TRUE(imported.setup);
    auto views = imported.views();
    const auto& lens = views["a"]->camera->intrinsic;
    EXPECT_EQ(views["b"]->camera->intrinsic, lens);
    EXPECT_EQ(lens->fov.value, radians(50));
    EXPECT_EQ(lens->distortion, m::Distortion(m::Panotools{0.1, 0, 0}));
    EXPECT_EQ(lens->offset, (m::Offset{false, 0.4, 0.2}));
    // f=2 on the third line names the third record itself: its own lens.
    EXPECT_NE(views["c"]->camera->intrinsic, lens);
}

// Offsets and shear come in pixels and are divided by the image size. The lens is shared, so the
// division must happen once for all images of that size and not once for each image.
TEST(Pto_import, shared_lens_is_adjusted_once_for_images_of_one_size)
{
    const Imported imported = import("p w10 h10\n"
                                     "i w100 h50 f0 v50 d10 e5 g20 t10 n\"a\"\n"
                                     "i w100 h50 v=0 d=0 e=0 g=0 t=0 n\"b\"\n"
                                     "i w200 h100 v=0 d=0 e=0 g=0 t=0 n\"c\"\n");
    ASSERT_TRUE(imported.setup);
    auto views = imported.views();
    const auto& lens = views["a"]->camera->intrinsic;
    EXPECT_EQ(views["b"]->camera->intrinsic, lens);
    // 10 / 100 and 5 / 50. A second division for image b would leave 0.001 in x.
    EXPECT_EQ(lens->offset, (m::Offset{false, 0.1, 0.1}));
    // The shear is treated like the offset: 20 / 100 and 10 / 50.
    EXPECT_EQ(lens->shear, (m::Shear{false, 0.2, 0.2}));
    EXPECT_EQ(lens->fov.ratio, 0.5);
    // An image of another size gets its own copy of the lens as the script gave it.
    const auto& other = views["c"]->camera->intrinsic;
    // A fraction of 100 × 50 is wrong for 200 × 100, so the link cannot keep the same object here.
    // The copy also needs a uid of its own, because it is a different lens.
    EXPECT_NE(other, lens);
    EXPECT_NE(other->uid, lens->uid);
    // 10 / 200 and 5 / 100, taken from the pixels in the script. A copy of the adjusted lens would
    // start from 0.1 and end at 0.0005 in x.
    EXPECT_EQ(other->offset, (m::Offset{false, 0.05, 0.05}));
    EXPECT_EQ(other->shear, (m::Shear{false, 0.1, 0.1}));
    // The angle does not depend on the size in pixels and is the same in both lenses.
    EXPECT_EQ(other->fov.value, radians(50));
}

// Same rule as for the lens, now for the photometric that the V keys link: the centre becomes 10 /
// 100 and 5 / 50, and a second division would give 0.001 and 0.002.
TEST(Pto_import, shared_photometric_divides_its_vignetting_centre_once)
{
    const Imported imported = import("p w10 h10\n"
                                     "i w100 h50 f0 Va1 Vb0.5 Vc0 Vd0 Vx10 Vy5 n\"a\"\n"
                                     "i w100 h50 f0 Va=0 Vb=0 Vc=0 Vd=0 Vx=0 Vy=0 n\"b\"\n");
    ASSERT_TRUE(imported.setup);
    auto views = imported.views();
    EXPECT_EQ(views["a"]->camera->photometric, views["b"]->camera->photometric);
    const auto& correction = *views["a"]->camera->photometric->vignetting_correction;
    EXPECT_EQ(std::get<m::Radial>(correction).offset, (m::Offset{false, 0.1, 0.1}));
}

// Imports one script twice. Without a path the source keeps the name as written in the script;
// with a path it holds the bytes of the file.
TEST(Pto_import, images_are_named_without_a_script_path_and_embedded_with_one)
{
    const std::string script = "p w10 h10\ni w10 h10 n\"pics/IMG_1.JPG\"\ni w10 h10 n\"missing.png\"\n";
    const Imported named = import(script);
    ASSERT_TRUE(named.setup);
    auto views = named.views();
    ASSERT_TRUE(views.count("IMG_1"));
    EXPECT_EQ(std::get<m::Extern>(views["IMG_1"]->camera->imagery->source).uri, "pics/IMG_1.JPG");

    keldo::test::Temporary_folder folder;
    fs::create_directory(folder.path() / "pics");
    // The explicit length keeps the zero byte. Without it the string would end there, and the test
    // could not show that the image is read as binary.
    const std::string bytes("\xff\xd8\x00\x01jpeg", 7);
    keldo::test::write_text(folder.path() / "pics" / "IMG_1.JPG", bytes);
    // The file project.pto is never written: the script comes as text, and the path only tells
    // where its relative image names start.
    const Imported embedded = import(script, folder.path() / "project.pto");
    ASSERT_TRUE(embedded.setup);
    EXPECT_TRUE(embedded.reports.empty());
    views = embedded.views();
    const auto& image = std::get<m::Embedded>(views["IMG_1"]->camera->imagery->source);
    // The type is formed from the extension as it is spelled, capitals included.
    EXPECT_EQ(image.type, "image/JPG");
    EXPECT_EQ(image.data, bytes);
    // A file that is not there does not refuse the script and gives no report. The image is
    // embedded with the type from its name and with no data.
    const auto& missing = std::get<m::Embedded>(views["missing"]->camera->imagery->source);
    EXPECT_EQ(missing.type, "image/png");
    EXPECT_TRUE(missing.data.empty());
}

// A script without a panorama line is accepted. Nothing sets the size, so the ratio is 0 / 0,
// which is NaN and has to be tested with isnan because NaN equals nothing, itself included.
TEST(Pto_import, empty_script_gives_one_scene_without_views)
{
    for (const char* script : {"", "# only a comment\n\n# and another\n"})
    {
        const Imported imported = import(script);
        ASSERT_TRUE(imported.setup) << script;
        ASSERT_EQ(imported.setup->scenes.size(), 1u);
        const m::Scene& scene = imported.scene();
        EXPECT_TRUE(scene.views.empty());
        EXPECT_EQ(scene.size, (m::Size{0, 0}));
        EXPECT_TRUE(std::isnan(scene.aspect_ratio));
    }
}

// Each refusal must give a null setup and exactly one report, whose start names the reason and
// whose end shows the text where parsing stopped.
TEST(Pto_import, refused_script_is_reported_once_and_gives_no_setup)
{
    struct Case
    {
        std::string script;
        // Left empty where only the end of the report matters; an empty string matches every
        // start.
        std::string first_words; // the start of the report
        // May begin before the faulty key: a block of image lines that fails is given back from
        // its first line.
        std::string rest;        // where parsing stopped
    } cases[] = {
        // A second block of image lines after the "v" lines is left over.
        {"p w10 h10\ni w10 h10\nv a0\ni w10 h10\n", "pto parsing error.", "i w10 h10\n"},
        // The last line lacks its line break.
        {"p w10 h10\ni w10 h10", "", "i w10 h10"},
        // A line of a block that fails: the report shows the whole block (the
        // comment before it went with the line before).
        {"p w10 h10\n# lens\ni w10 h10\ni w10 h10 f2 f3\n", "", "i w10 h10\ni w10 h10 f2 f3\n"},
        // A link to a record not read yet.
        {"p w10 h10\ni w10 h10 v=1\n", "pto link to image 1", "i w10 h10 v=1\n"},
        {"p w10 h10\ni w10 h10 f=-1\n", "pto link to image -1", "i w10 h10 f=-1\n"},
        // Text before any group is left over.
        {"\np w10 h10\n", "pto parsing error.", "p w10 h10\n"},
    };
    for (const Case& c : cases)
    {
        const Imported imported = import(c.script);
        EXPECT_FALSE(imported.setup) << c.script;
        ASSERT_EQ(imported.reports.size(), 1u) << c.script;
        const std::string& text = imported.reports[0];
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(text.rfind(c.first_words, 0), 0u) << text;
        const std::string tail = report_tail(c.rest);
        // Has to stop the test here: with a shorter report the subtraction below would wrap around
        // to a huge unsigned position.
        ASSERT_GE(text.size(), tail.size()) << text;
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    }
}

// Fixes the limits of the accepted language by scripts that pass or fail as a whole; what the
// accepted ones contain is left to the other tests.
TEST(Pto_import, grammar_accepts_the_script_language_and_refuses_the_rest)
{
    // A long accepted script with comments, blank lines and all the line kinds p, m, i, v and c.
    // Its first image line gives plain values, the second links its lens and photometric keys to
    // image 0, and the keys stand in the order the grammar wants.
    const std::string full = "# hugin project file\n"
                             "#hugin_ptoversion 2\n"
                             "p f2 w3000 h1500 v360 E0 R0 n\"TIFF_m c:LZW\"\n"
                             "m i0\n"
                             "\n"
                             "# image lines\n"
                             "i w64 h48 f0 v50 Ra0 Rb0 Rc0 Rd0 Re0 Eev0 Er1 Eb1 r0 p0 y0 TrX0 TrY0 TrZ0 Tpy0 "
                             "Tpp0 j0 a0 b0 c0 d0 e0 g0 t0 Va1 Vb0 Vc0 Vd0 Vx0 Vy0 Vm5 n\"a.jpg\"\n"
                             "i w64 h48 f0 v=0 Ra=0 Rb=0 Rc=0 Rd=0 Re=0 Eev0 Er1 Eb1 r0 p0 y0 TrX0 TrY0 TrZ0 "
                             "Tpy0 Tpp0 j0 a=0 b=0 c=0 d=0 e=0 g=0 t=0 Va=0 Vb=0 Vc=0 Vd=0 Vx=0 Vy=0 Vm5 "
                             "n\"b.jpg\"\n"
                             "v Ra0\n"
                             "v\n"
                             "c n0 N1 x1 y2 X3 Y4 t0\n"
                             "# trailing comment\n";
    // Many cases come in pairs that differ in one point. The order r0 p0 y0 passes and y0 p0 r0
    // does not; a huge v passes as a real number, while f99999999999, beyond a 32-bit integer,
    // fails; a comment alone does not open the way for a v line, but a p line before it does.
    struct Case
    {
        std::string script;
        bool accepted;
    } cases[] = {
        {full, true},
        {"p w10 h10\niw10h10f0v50n\"a\"\n", true},
        {"p T\"UINT8\" w10 h10\n", true},
        {"p w10 h10 T\"UINT8\"\n", true},
        {"p w10 h10 n\"open\n", false},
        {"p w10 h10\ni w10 h10 r0 p0 y0\n", true},
        {"p w10 h10\ni w10 h10 y0 p0 r0\n", false},
        {"p w10 h10\ni w10 h10 r0 p0 y=0\n", false},
        {"p w10 h10\ni w10 h10 f2 f3\n", false},
        {"p w10 h10\ni w10 h10 f=x\n", false},
        {"p w10 h10 # a comment after the content\n", false},
        {"p w10 h10\n# a comment at the very end", false},
        {"p w10 h10\nv\n", true},
        {"# comment\nv a0\n", false},
        {"p w10 h10\n# comment\nv a0\n", true},
        {"v a0\np w10 h10\n", true},
        {"# comment\np w10 h10\n", true},
        {"p w10 h10\np w10 h10\n", false},
        {"p w10 h10\ni\n", false},
        {"p\n", false},
        {"p w10 h10\ni w10 h10 v99999999999999999999 n\"a\"\n", true},
        {"p w10 h10\ni w10 h10 f99999999999\n", false},
        {"p w10 h10\r\ni w10 h10\r\rv\r\n", true},
        // Bytes outside ASCII: in a name, and where a key should stand.
        {"p w10 h10\ni w10 h10 n\"Bild \xc3\x9c.jpg\"\n", true},
        {"p w10 h10 \xc3\x9c\n", false},
        {"\xff\n", false},
    };
    for (const Case& c : cases)
    {
        const Imported imported = import(c.script);
        EXPECT_EQ(static_cast<bool>(imported.setup), c.accepted) << c.script;
        // Ties both results together: an accepted script is silent, and a refused one reports
        // once.
        EXPECT_EQ(imported.reports.size(), c.accepted ? 0u : 1u) << c.script;
    }
}

// The blank right after the opening quote is dropped and the one inside the name stays, so " a
// b.jpg" becomes "a b.jpg".
TEST(Pto_import, name_keeps_its_blanks_but_not_the_ones_after_the_quote)
{
    const Imported imported = import("p w10 h10\ni w100 h50 n\" a b.jpg\"\n");
    ASSERT_TRUE(imported.setup);
    const m::Camera& camera = *imported.scene().views.begin()->get()->camera;
    EXPECT_EQ(std::get<m::Extern>(camera.imagery->source).uri, "a b.jpg");
}

// Scripts that the panorama stitcher's tools write over a few images.
class Pto_import_of_tool_scripts : public ::testing::Test
{
  protected:
    // Runs before each test of this fixture and needs ffmpeg and pto_gen on the search path. The
    // pictures, 64 × 48 and grey, must exist first, because pto_gen reads them to write gen.pto.
    void SetUp() override
    {
        for (const char* name : {"one.jpg", "two.jpg", "three.jpg"})
            run("ffmpeg -loglevel error -y -f lavfi -i color=c=gray:s=64x48 -frames:v 1 " + file(name));
        run("pto_gen -o " + file("gen.pto") + " " + file("one.jpg") + " " + file("two.jpg") + " " +
            file("three.jpg"));
    }

    std::string file(const std::string& name) const { return (folder_.path() / name).string(); }

    // Returns void because ASSERT_EQ can only be used in such a function. The assertion leaves run
    // itself, not its caller; a failure during SetUp makes the test framework skip the test body.
    static void run(const std::string& command)
    {
        // The output of the tool is discarded, so the command is printed on failure to let a
        // maintainer repeat it by hand.
        ASSERT_EQ(std::system((command + " > /dev/null 2>&1").c_str()), 0) << command;
    }

    // Hands over the path along with the text, so that the images beside the script are embedded.
    Imported import_file(const std::string& name) const
    {
        return import(keldo::test::file_text(folder_.path() / name), folder_.path() / name);
    }

    // The test framework builds a new fixture for every test, so each one works on its own folder
    // and scripts.
    keldo::test::Temporary_folder folder_;
};

TEST_F(Pto_import_of_tool_scripts, generated_script_imports_with_its_images_embedded)
{
    const Imported imported = import_file("gen.pto");
    // The first report is the useful message, but it may only be read if there is one; indexing an
    // empty vector is undefined.
    ASSERT_TRUE(imported.setup) << (imported.reports.empty() ? "" : imported.reports[0]);
    auto views = imported.views();
    ASSERT_EQ(views.size(), 3u);
    const m::Camera& camera = *views.at("two")->camera;
    // pto_gen gives the three equal pictures one lens, and the import has to keep that link as a
    // shared object.
    EXPECT_EQ(camera.intrinsic, views.at("one")->camera->intrinsic);
    // 48 / 64, the size of the generated pictures.
    EXPECT_EQ(camera.intrinsic->fov.ratio, 0.75);
    EXPECT_EQ(std::get<m::Embedded>(camera.imagery->source).data,
              keldo::test::file_text(folder_.path() / "two.jpg"));
}

TEST_F(Pto_import_of_tool_scripts, changed_variables_and_panorama_import)
{
    // Sets the yaw of all images to 10 degrees and writes a new script, so gen.pto stays as it was
    // for the second half of the test.
    run("pto_var --set y=10 -o " + file("var.pto") + " " + file("gen.pto"));
    const Imported varied = import_file("var.pto");
    ASSERT_TRUE(varied.setup) << (varied.reports.empty() ? "" : varied.reports[0]);
    for (const auto& [name, view] : varied.views())
        EXPECT_DOUBLE_EQ(euler(*view->camera->extrinsic).yaw, radians(10)) << name;

    run("pano_modify --projection=4 --fov=200x100 -o " + file("mod.pto") + " " + file("gen.pto"));
    const Imported modified = import_file("mod.pto");
    ASSERT_TRUE(modified.setup) << (modified.reports.empty() ? "" : modified.reports[0]);
    const m::Intrinsic& master = *modified.scene().views.begin()->get()->intrinsic;
    // The model counts projections in its own way: the tool's 4 arrives as 5, while f0 gives 1 and
    // f2 gives 2 in the first test.
    EXPECT_EQ(master.projection, 5);
    // The first number of 200x100 is the horizontal angle, and this is the one the lens stores.
    EXPECT_DOUBLE_EQ(master.fov.value, radians(200));
}

} // namespace
