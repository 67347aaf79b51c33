// Set-up messages into the projection model: the values that absent fields
// take, angle units, the forms of masks, corrections and rotations, and what
// happens to references that name nothing, repeat or do not fit.
#include "keldo/prj/setup_converter.h"

#include "setup_samples.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

namespace m = keldo::prj::model;
namespace pbp = keldo::pb::projection;
using keldo::prj::Setup_converter;

// Uids of 16 characters in text form.
const std::string camera_uid = "camera-uid-00001";
// Exactly 16 characters matter: a shorter uid is filled up at random and a reference to it then
// finds nothing, as a test further down shows.
const std::string view_uid = "view-uid-0000001";

using keldo::test::setup_message;

m::Setup convert(const std::string& text) { return keldo::test::setup_model(text); }

// The one scene's views, for set-ups of one scene.
std::vector<std::shared_ptr<m::View>> views_of(const m::Setup& setup)
{
    // An EXPECT does not stop the function, so the empty set-up is handled separately. With
    // several scenes the failure is reported and the views of the first are returned.
    EXPECT_EQ(setup.scenes.size(), 1u);
    return setup.scenes.empty() ? std::vector<std::shared_ptr<m::View>>()
                                : std::vector<std::shared_ptr<m::View>>(setup.scenes.begin()->views.begin(),
                                                                        setup.scenes.begin()->views.end());
}

// The camera of the one view of the one scene.
std::shared_ptr<m::Camera> camera_of(const m::Setup& setup)
{
    // Gives null for no view, for an empty view link and for a view without camera, so a test that
    // looks for a missing camera has to make sure of the view by other means.
    const auto views = views_of(setup);
    EXPECT_EQ(views.size(), 1u);
    return views.empty() || !views[0] ? nullptr : views[0]->camera;
}

// A scene with one view of one camera, the camera's extra fields given, the
// elements given.
std::string one_camera(const std::string& camera_fields, const std::string& elements = "")
{
    // The camera's fields go inside its braces and the elements stand beside it at the top level,
    // so a field can name an element by uid. The text must use single quotes.
    return elements + " cameras { uid: '" + camera_uid + "' " + camera_fields + " } views { uid: '" + view_uid +
           "' camera: '" + camera_uid + "' } scenes { views: '" + view_uid + "' }";
}

// The imagery is always part of the set-up, whether or not the given fields name it, so masks and
// corrections can refer to 'imagery-uid-0001' and get mask.png.
std::string with_photometric(const std::string& photometric_fields)
{
    return one_camera("photometric: 'photometric-0001'",
                      "photometrics { uid: 'photometric-0001' " + photometric_fields +
                          " } imageries { uid: 'imagery-uid-0001' extern { uri: 'mask.png' } }");
}

// Null means that the camera or its link was not made; callers have to check it before they look
// at a field.
std::shared_ptr<m::Photometric> photometric_of(const std::string& photometric_fields)
{
    const auto camera = camera_of(convert(with_photometric(photometric_fields)));
    return camera ? camera->photometric : nullptr;
}

// Keeps three outcomes apart: no imagery linked, embedded data, and an external address. An
// external one with an empty address gives an empty text and not "(none)", which the cases below
// rely on.
std::string uri_of(const std::shared_ptr<m::Imagery>& imagery)
{
    if (!imagery)
        return "(none)";
    const auto* e = std::get_if<m::Extern>(&imagery->source);
    return e ? e->uri : "(embedded)";
}

// One conversion and its checks. The text may be a whole set-up, and the check gets the whole
// model.
struct Case
{
    const char* what;
    std::string text;
    std::function<void(const m::Setup&)> check;
};

TEST(Setup_converter, fills_the_model_from_present_and_absent_fields)
{
    // The cases do not depend on each other, as each text is converted anew. An ASSERT inside a
    // check leaves only that lambda, so the later cases still run.
    const std::vector<Case> cases = {
        {"no version is 1.0.0", "", [](const m::Setup& s) { EXPECT_EQ(s.version, (m::Version{1, 0, 0})); }},
        {"a version is copied",
         "version { major_version: 2 minor_version: 3 update_version: 4 }",
         [](const m::Setup& s) { EXPECT_EQ(s.version, (m::Version{2, 3, 4})); }},
        {"metadata with the date's seconds; nanos ignored",
         "metadata { name: 'n' description: 'd' date { seconds: 17 nanos: 5 } }",
         [](const m::Setup& s)
         {
             ASSERT_TRUE(s.metadata);
             EXPECT_EQ(*s.metadata, (m::Setup_metadata{"n", "d", 17}));
         }},
        {"a field of view of 90 degrees and Euler angles in radians",
         one_camera("intrinsic: 'intrinsic-uid-01' extrinsic: 'extrinsic-uid-01'",
                    "intrinsics { uid: 'intrinsic-uid-01' fov { value: 90 ratio: 0.5 dynamic: true } } "
                    "extrinsics { uid: 'extrinsic-uid-01' orientation { euler { order: YPR yaw: 180 pitch: 90 roll: "
                    "-45 } dynamic: true } position { dynamic: true x: 1 y: 2 z: 3 } }"),
         [](const m::Setup& s)
         {
             const auto camera = camera_of(s);
             ASSERT_TRUE(camera && camera->intrinsic && camera->extrinsic);
             // Compared exactly and not with a tolerance: 90 degrees must give the double nearest
             // to pi / 2. The ratio 0.5 is no angle and is passed on as it is.
             EXPECT_EQ(camera->intrinsic->fov.value, 1.5707963267948966);
             EXPECT_EQ(camera->intrinsic->fov.ratio, 0.5);
             EXPECT_TRUE(camera->intrinsic->fov.dynamic);
             const auto& e = std::get<m::Euler>(camera->extrinsic->orientation.rotation);
             // The model keeps the order as a number, and YPR is 5. A renumbering on either side
             // would show here.
             EXPECT_EQ(e.order, 5);
             EXPECT_EQ(e.yaw, 3.141592653589793);
             EXPECT_EQ(e.pitch, 1.5707963267948966);
             EXPECT_EQ(e.roll, -0.7853981633974483);
             EXPECT_TRUE(camera->extrinsic->orientation.dynamic);
             // All other dynamic flags in this text are taken over, so the false here is a special
             // rule for positions.
             EXPECT_EQ(camera->extrinsic->position, (m::Position{false, 1, 2, 3})) << "its dynamic flag is not read";
         }},
        {"the first present rotation wins; none is the unit quaternion",
         one_camera("extrinsic: 'extrinsic-uid-01'",
                    "extrinsics { uid: 'extrinsic-uid-01' orientation { rotation_type: EULER quaternion { x: 1 y: 0 "
                    "z: 0 w: 0 } matrix { m11: 9 m12: 0 m13: 0 m21: 0 m22: 1 m23: 0 m31: 0 m32: 0 m33: 1 } } }"),
         [](const m::Setup& s)
         {
             const auto camera = camera_of(s);
             ASSERT_TRUE(camera && camera->extrinsic);
             const auto* matrix = std::get_if<m::Matrix>(&camera->extrinsic->orientation.rotation);
             ASSERT_NE(matrix, nullptr) << "matrix before quaternion; rotation_type is not read";
             // The value 9 is no entry of a rotation matrix; it is copied as it stands, without a
             // check or a normalisation.
             EXPECT_EQ(matrix->m11, 9);
         }},
        {"an intrinsic's absent parts and its distortion",
         one_camera("intrinsic: 'intrinsic-uid-01'",
                    "intrinsics { uid: 'intrinsic-uid-01' projection: FISHEYE_STEREOGRAPHIC distortion { } "
                    "image_plane { x: 7 } }"),
         [](const m::Setup& s)
         {
             const auto camera = camera_of(s);
             ASSERT_TRUE(camera && camera->intrinsic);
             // The projection is stored by its number, 5 for FISHEYE_STEREOGRAPHIC.
             EXPECT_EQ(camera->intrinsic->projection, 5);
             // Absent parts take the model's own default values and are not left unset, while the
             // metadata further down is optional and stays empty.
             EXPECT_EQ(camera->intrinsic->fov, m::Field_of_view{});
             EXPECT_EQ(camera->intrinsic->offset, m::Offset{});
             ASSERT_TRUE(camera->intrinsic->distortion) << "present without panotools: zeros";
             EXPECT_EQ(std::get<m::Panotools>(*camera->intrinsic->distortion), m::Panotools{});
             EXPECT_FALSE(camera->intrinsic->metadata);
         }},
        {"a camera without plane sees the whole image, a view its own plane",
         "cameras { uid: '" + camera_uid + "' } views { uid: '" + view_uid + "' camera: '" + camera_uid +
             "' image_plane { dynamic: true width: 0.5 } } scenes { views: '" + view_uid + "' }",
         [](const m::Setup& s)
         {
             const auto views = views_of(s);
             ASSERT_EQ(views.size(), 1u);
             // Once a plane is present, its absent fields are 0: only the width was given, so the
             // height is 0 and not 1. The whole image, 0, 0, 1, 1, is used only when the plane
             // itself is absent, as for the camera.
             EXPECT_EQ(views[0]->image_plane, (m::Plane{true, 0, 0, 0.5, 0}));
             EXPECT_EQ(views[0]->camera->image_plane, (m::Plane{false, 0, 0, 1, 1}));
         }},
        {"a camera with imagery and source takes the imagery",
         one_camera("imagery: 'imagery-uid-0001' source: 'ignored'",
                    "imageries { uid: 'imagery-uid-0001' extern { uri: 'a.png' } }"),
         [](const m::Setup& s) { EXPECT_EQ(uri_of(camera_of(s)->imagery), "a.png"); }},
        {"a camera with a source only names it",
         one_camera("source: 'keldo:/pipe?streams=3'"),
         [](const m::Setup& s) { EXPECT_EQ(uri_of(camera_of(s)->imagery), "keldo:/pipe?streams=3"); }},
        {"a camera with neither gets an empty extern text",
         one_camera(""),
         [](const m::Setup& s)
         {
             EXPECT_EQ(uri_of(camera_of(s)->imagery), "");
             EXPECT_FALSE(camera_of(s)->photometric) << "no photometric named";
         }},
        {"an imagery with both sources is embedded; its model uid is a fresh one",
         one_camera("imagery: 'imagery-uid-0001'", "imageries { uid: 'imagery-uid-0001' imagery_type: EXTERN extern "
                                                   "{ uri: 'a' } embedded { type: 'image/png' data: 'xy' } }"),
         [](const m::Setup& s)
         {
             const auto& imagery = *camera_of(s)->imagery;
             // The text says EXTERN and has both parts, yet the embedded one is taken, so the
             // presence of the data decides and not the imagery_type.
             ASSERT_TRUE(std::holds_alternative<m::Embedded>(imagery.source));
             EXPECT_EQ(std::get<m::Embedded>(imagery.source).data, "xy");
             // The uid of the message serves only to resolve references. Code that has the model
             // cannot look an imagery up by the uid from the file.
             EXPECT_NE(std::string(imagery.uid.begin(), imagery.uid.end()), "imagery-uid-0001");
         }},
        {"a scene without aspect ratio has 0, without size none",
         "scenes { metadata { name: 'a' } }",
         [](const m::Setup& s)
         {
             ASSERT_EQ(s.scenes.size(), 1u);
             // An aspect ratio of 0 is how the model says that none was given, so a reader must
             // not divide by it unchecked. The size is optional and needs no such value.
             EXPECT_EQ(s.scenes.begin()->aspect_ratio, 0.0);
             EXPECT_FALSE(s.scenes.begin()->size);
             EXPECT_EQ(s.scenes.begin()->metadata, (m::Metadata{"a", ""}));
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.check(convert(c.text));
    }
}

TEST(Setup_converter, mask_and_correction_forms)
{
    // Like Case, but the text holds only the fields of one photometric and the check sees only
    // that element.
    struct Form
    {
        const char* what;
        std::string photometric_fields;
        std::function<void(const m::Photometric&)> check;
    };
    // Without a type the mask is chosen by what is present: radial goes before map, and map before
    // decay. With a type only that form is looked at, so DECAY without a decay gives the constant
    // 1.0 although a constant of 0.5 stands beside it. Corrections are stricter: without a type
    // there is none, even if a radial is complete.
    const std::vector<Form> forms = {
        {"no mask", "", [](const m::Photometric& p) { EXPECT_FALSE(p.mask); }},
        {"decay and map without a type: map",
         "mask { decay { value: 2 } map { image_plane { x: 0.5 width: 1 height: 1 } imagery: 'imagery-uid-0001' } }",
         [](const m::Photometric& p)
         {
             ASSERT_TRUE(p.mask && std::holds_alternative<m::Map>(*p.mask));
             const auto& map = std::get<m::Map>(*p.mask);
             // The plane was given without y, which becomes 0.
             EXPECT_EQ(map.image_plane, (m::Plane{false, 0.5, 0, 1, 1}));
             EXPECT_EQ(uri_of(map.imagery), "mask.png");
         }},
        {"radial before map without a type; c0 is 0",
         "mask { map { } radial { c2: 1 c6: 3 } }",
         [](const m::Photometric& p)
         {
             ASSERT_TRUE(p.mask && std::holds_alternative<m::Radial>(*p.mask));
             // The values are c0, c2, c4, c6 and the offset. The mask fills the absent c4 with 0
             // and keeps the rest, whereas a correction with an absent coefficient is replaced as
             // a whole.
             EXPECT_EQ(std::get<m::Radial>(*p.mask), (m::Radial{0, 1, 0, 3, m::Offset{}}));
         }},
        {"type DECAY without decay: constant 1.0",
         "mask { mask_type: DECAY constant { value: 0.5 } }",
         [](const m::Photometric& p) { EXPECT_EQ(p.mask, m::Mask(m::Constant{1.0})); }},
        {"a constant without value: 1.0",
         "mask { constant { } }",
         [](const m::Photometric& p) { EXPECT_EQ(p.mask, m::Mask(m::Constant{1.0})); }},
        {"a map without imagery: an empty link",
         "mask { mask_type: MAP map { } }",
         [](const m::Photometric& p)
         {
             // The mask stays a map even without a picture, so whoever reads the model has to
             // expect a null imagery here.
             ASSERT_TRUE(p.mask && std::holds_alternative<m::Map>(*p.mask));
             EXPECT_FALSE(std::get<m::Map>(*p.mask).imagery);
             EXPECT_EQ(std::get<m::Map>(*p.mask).image_plane, m::Plane{});
         }},
        {"a correction without type: none",
         "vignetting_correction { radial { c2: 1 c4: 1 c6: 1 offset { } } }",
         [](const m::Photometric& p) { EXPECT_FALSE(p.vignetting_correction); }},
        {"RADIAL without c6: the all-zero radial",
         "vignetting_correction { vignettingcorrection_type: RADIAL radial { c2: 1 c4: 1 offset { } } }",
         [](const m::Photometric& p) { EXPECT_EQ(p.vignetting_correction, m::Vignetting_correction(m::Radial{})); }},
        {"RADIAL complete",
         "vignetting_correction { vignettingcorrection_type: RADIAL radial { c2: 1 c4: 2 c6: 3 offset { dynamic: "
         "true x: 4 } } }",
         [](const m::Photometric& p)
         {
             // A leading 0 is c0, which the message does not give here. The offset's dynamic flag
             // is taken over, unlike that of a position, and its absent y is 0.
             EXPECT_EQ(p.vignetting_correction,
                       m::Vignetting_correction(m::Radial{0, 1, 2, 3, m::Offset{true, 4, 0}}));
         }},
        {"FLATFIELD without imagery: the all-zero radial",
         "vignetting_correction { vignettingcorrection_type: FLATFIELD flatfield { image_plane { } } }",
         [](const m::Photometric& p) { EXPECT_EQ(p.vignetting_correction, m::Vignetting_correction(m::Radial{})); }},
        {"FLATFIELD with plane and imagery links the imagery",
         "vignetting_correction { vignettingcorrection_type: FLATFIELD flatfield { image_plane { width: 2 } "
         "imagery: 'imagery-uid-0001' } }",
         [](const m::Photometric& p)
         {
             ASSERT_TRUE(p.vignetting_correction);
             // The pointer form is used so that a fallback to the all-zero radial, the result for
             // an incomplete flat field, fails in the next line and is not read as a flat field.
             const auto* flat = std::get_if<m::FlatField>(&*p.vignetting_correction);
             ASSERT_NE(flat, nullptr);
             EXPECT_EQ(flat->image_plane, (m::Plane{false, 0, 0, 2, 0}));
             EXPECT_EQ(uri_of(flat->imagery), "mask.png");
         }},
        {"a colour record without rgb: none",
         "hue_saturation_brightness_contrast { hue: 1 saturation: 1 brightness: 1 contrast: 1 }",
         [](const m::Photometric& p) { EXPECT_FALSE(p.hue_saturation_brightness_contrast); }},
        {"a complete colour record",
         "hue_saturation_brightness_contrast { hue: 1 saturation: 2 brightness: 3 contrast: 4 rgb { r: 5 g: 6 b: 7 "
         "} }",
         [](const m::Photometric& p)
         {
             // Seven different values, so that two exchanged fields would be noticed. Without the
             // rgb part the whole record is dropped, as the form before shows.
             EXPECT_EQ(p.hue_saturation_brightness_contrast,
                       (m::Hue_saturation_brightness_contrast{1, 2, 3, 4, 5, 6, 7}));
         }},
    };
    for (const auto& f : forms)
    {
        SCOPED_TRACE(f.what);
        const auto photometric = photometric_of(f.photometric_fields);
        // Unlike an ASSERT inside a check, this one ends the whole test, because no photometric at
        // all means that the set-up around it is broken.
        ASSERT_TRUE(photometric);
        f.check(*photometric);
    }
}

TEST(Setup_converter, references_that_name_nothing_become_empty_links)
{
    // The unknown names also have 16 characters, so they fail because nothing has that uid and not
    // because of their length.
    const auto setup = convert(
        "cameras { uid: '" + camera_uid +
        "' intrinsic: 'no-such-intrinsc' photometric: 'no-such-photomet' imagery: 'no-such-imagery0' } "
        "views { uid: '" +
        view_uid + "' camera: '" + camera_uid + "' extrinsic: 'no-such-extrinsc' } scenes { views: '" + view_uid +
        "' views: 'no-such-view0001' views: 'no-such-view0002' views: '" + view_uid + "' }");
    const auto views = views_of(setup);
    // Four entries become two: the known view is named twice and both unknown ones turn into the
    // same null link, and a scene keeps equal links once.
    ASSERT_EQ(views.size(), 2u) << "the view once, and one empty link for both unknown entries";
    // The null link comes first although the text names the known view first, so the order of a
    // scene's views is not that of the message.
    EXPECT_EQ(views[0], nullptr);
    ASSERT_TRUE(views[1]);
    // An extrinsic that is named but unknown and an intrinsic that is not named at all look the
    // same in the model: both links are null.
    EXPECT_FALSE(views[1]->extrinsic);
    EXPECT_FALSE(views[1]->intrinsic);
    const auto& camera = views[1]->camera;
    ASSERT_TRUE(camera) << "the camera is still converted";
    EXPECT_FALSE(camera->intrinsic);
    EXPECT_FALSE(camera->photometric);
    // Compare the camera that names neither imagery nor source: it gets an external imagery with
    // an empty text. A wrong name gives null instead, and there is no fallback to the source.
    EXPECT_FALSE(camera->imagery) << "a named imagery that is missing is no imagery";
}

TEST(Setup_converter, the_first_of_a_uid_wins_and_shared_elements_are_one_object)
{
    // The second camera repeats the uid with another source and has to be dropped without an
    // error. The imagery is named from two places, by the mask's map and by the camera.
    const auto setup = convert(
        "imageries { uid: 'imagery-uid-0001' extern { uri: 'shared.png' } } "
        "photometrics { uid: 'photometric-0001' mask { map { imagery: 'imagery-uid-0001' } } } "
        "cameras { uid: '" +
        camera_uid + "' source: 'first' photometric: 'photometric-0001' imagery: 'imagery-uid-0001' } cameras { uid: '" +
        camera_uid + "' source: 'second' } views { uid: '" + view_uid + "' camera: '" + camera_uid +
        "' } views { uid: 'view-uid-0000002' camera: '" + camera_uid + "' } scenes { views: '" + view_uid +
        "' views: 'view-uid-0000002' }");
    const auto views = views_of(setup);
    ASSERT_EQ(views.size(), 2u);
    ASSERT_TRUE(views[0]->camera);
    // Pointers are compared, so two equal copies would fail: a change made through one view must
    // be seen through the other.
    EXPECT_EQ(views[0]->camera, views[1]->camera) << "both views link the first camera";
    const auto& camera = *views[0]->camera;
    // The first camera also has the source 'first', but its imagery goes before it.
    EXPECT_EQ(uri_of(camera.imagery), "shared.png");
    ASSERT_TRUE(camera.photometric && camera.photometric->mask);
    EXPECT_EQ(std::get<m::Map>(*camera.photometric->mask).imagery, camera.imagery)
        << "the mask and the camera link one imagery";
}

TEST(Setup_converter, uids_take_at_most_16_bytes_and_short_ones_are_filled_at_random)
{
    // The uid 'abcd' has 4 of 16 bytes. The scene takes the same short uid only because its filled
    // form can be read from the model, while the camera cannot be reached.
    const auto short_uid = convert("cameras { uid: 'abcd' } views { uid: '" + view_uid +
                                   "' camera: 'abcd' } scenes { uid: 'abcd' views: '" + view_uid + "' }");
    const auto& scene = *short_uid.scenes.begin();
    EXPECT_EQ(std::string(scene.uid.begin(), scene.uid.begin() + 4), "abcd");
    // The four given bytes stay in front and the other twelve are random, so they are compared
    // only with twelve zero bytes, which plain padding would leave.
    EXPECT_NE(std::string(scene.uid.begin() + 4, scene.uid.end()), std::string(12, '\0'));
    ASSERT_EQ(scene.views.size(), 1u);
    // The camera's uid was filled with random bytes when it was converted, so the four bytes of
    // the reference no longer match it.
    EXPECT_FALSE((*scene.views.begin())->camera) << "a reference of the same 4 bytes finds nothing";

    // The text has 25 characters, of which 0123456789abcdef is kept. Definition and reference are
    // cut in the same way and so still meet; two uids that differ only after the 16th byte would
    // be one.
    const std::string long_uid = "0123456789abcdef-and-more";
    const auto long_setup = convert("uid: '" + long_uid + "' cameras { uid: '" + long_uid + "' } views { uid: '" +
                                    view_uid + "' camera: '" + long_uid + "' } scenes { views: '" + view_uid + "' }");
    EXPECT_EQ(std::string(long_setup.uid.begin(), long_setup.uid.end()), long_uid.substr(0, 16));
    const auto camera = camera_of(long_setup);
    ASSERT_TRUE(camera) << "the reference's first 16 bytes find the camera";
    EXPECT_EQ(std::string(camera->uid.begin(), camera->uid.end()), long_uid.substr(0, 16));
}

TEST(Setup_converter, equal_scenes_are_kept_once_and_the_maps_start_empty)
{
    // The converter is used directly here because the second half needs one object for two
    // conversions.
    Setup_converter converter;
    const auto setup = converter.to_model(setup_message("scenes { uid: 'scene-uid-000001' aspect_ratio: 1 } "
                                                     "scenes { uid: 'scene-uid-000001' aspect_ratio: 2 }"));
    ASSERT_EQ(setup.scenes.size(), 1u);
    // The two scenes differ in their aspect ratio and still count as equal, so the uid decides,
    // and the first one stays.
    EXPECT_EQ(setup.scenes.begin()->aspect_ratio, 1.0);

    // The result is dropped on purpose: this call only gives the converter a camera that it could
    // wrongly remember.
    converter.to_model(setup_message("cameras { uid: '" + camera_uid + "' }"));
    // This message names the camera without defining it, so the link could only be filled from the
    // conversion before.
    const auto again = converter.to_model(setup_message("views { uid: '" + view_uid + "' camera: '" + camera_uid +
                                                     "' } scenes { views: '" + view_uid + "' }"));
    EXPECT_FALSE(camera_of(again)) << "nothing of an earlier conversion is found";
}

} // namespace
