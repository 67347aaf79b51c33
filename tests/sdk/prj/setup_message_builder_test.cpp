// Model set-ups into set-up messages: what is always, sometimes and never
// written, degrees, uids given to elements that have none, the default
// photometric, the order of the lists, and links that are empty.
#include "keldo/prj/setup_message_builder.h"

#include "keldo/prj/angles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace
{

namespace m = keldo::prj::model;
namespace pbp = keldo::pb::projection;
using keldo::prj::Setup_message_builder;

// A message holds a uid as a string of raw bytes, the model as a Uid, so the tests compare the two
// through this copy. It is built from a range, so zero bytes inside a uid are kept.
std::string bytes_of(const m::Uid& uid) { return std::string(uid.begin(), uid.end()); }

// A complete view of a complete camera, in one scene of the set-up.
struct Rig
{
    // The last argument of the camera is its photometric, and it is null. The test of the default
    // photometric needs that; a test that wants another one sets it later.
    Rig()
    {
        camera = std::make_shared<m::Camera>(m::generate_uid(), std::make_shared<m::Imagery>(), "cam", "",
                                             std::make_shared<m::Intrinsic>(), std::make_shared<m::Extrinsic>(),
                                             nullptr);
        view = std::make_shared<m::View>(m::generate_uid(), std::make_shared<m::Intrinsic>(),
                                         std::make_shared<m::Extrinsic>(), camera);
        m::Scene scene;
        // The view goes into the scene first, because the set-up then receives the scene by value
        // and later changes to this local scene would not reach it.
        scene.views.insert(view);
        setup.scenes.insert(scene);
    }
    // Every call takes a fresh builder. What two builds of one rig have in common therefore comes
    // from the model and not from state in a builder.
    pbp::Setup build() { return Setup_message_builder().build(setup); }

    m::Setup setup;
    // These pointers are shared with the set-up, so a test that changes the camera or the view
    // through them changes what the next build() writes.
    std::shared_ptr<m::Camera> camera;
    std::shared_ptr<m::View> view;
};

TEST(Setup_message_builder, a_set_up_without_scenes_has_its_version_uid_and_metadata_only)
{
    m::Setup setup;
    setup.version = m::Version{3, 2, 1};
    // The explicit length of 5 keeps the zero character in the model's name. Without it the
    // literal would already end at "na", and the check of the name would show nothing about the
    // builder.
    setup.metadata = m::Setup_metadata{std::string("na\0me", 5), "text", 99};
    const auto message = Setup_message_builder().build(setup);
    EXPECT_EQ(message.version().major_version(), 3u);
    EXPECT_EQ(message.version().update_version(), 1u);
    EXPECT_EQ(message.uid(), bytes_of(setup.uid));
    EXPECT_EQ(message.metadata().name(), "na") << "texts end at a zero character";
    EXPECT_EQ(message.metadata().date().seconds(), 99);
    EXPECT_FALSE(message.metadata().date().nanos());
    // No size is negative, so a sum of 0 means that each of the seven lists is empty.
    EXPECT_EQ(message.extrinsics_size() + message.intrinsics_size() + message.photometrics_size() +
                  message.cameras_size() + message.views_size() + message.scenes_size() + message.imageries_size(),
              0);
    EXPECT_TRUE(message.IsInitialized());
}

TEST(Setup_message_builder, angles_are_degrees_and_orders_outside_the_schema_become_4)
{
    Rig rig;
    rig.camera->intrinsic->fov.value = 0.1;
    struct Order
    {
        int model;
        int written;
    };
    // 0, 3 and 5 pass unchanged, while 6 and -1, one step beyond either end, are both written as
    // 4. An order of 4 stays 4, so the message does not tell it apart from a replaced one.
    for (const Order o : {Order{0, 0}, Order{3, 3}, Order{5, 5}, Order{6, 4}, Order{-1, 4}, Order{4, 4}})
    {
        // The model's Euler holds order, yaw, roll, pitch, with roll before pitch. The unequal
        // 0.25 and -0.5 make a swap of the two show in the checks.
        rig.camera->extrinsic->orientation.rotation = m::Euler{o.model, keldo::prj::pi / 2, 0.25, -0.5};
        const auto message = rig.build();
        // The list also holds the pose of the view, and its order follows generated uids, so the
        // camera's pose has to be found by uid and not by index.
        const auto& camera_pose =
            *std::find_if(message.extrinsics().begin(), message.extrinsics().end(),
                          [&](const pbp::Extrinsic& e) { return e.uid() == bytes_of(rig.camera->extrinsic->uid); });
        const auto& euler = camera_pose.orientation().euler();
        EXPECT_EQ(euler.order(), o.written) << o.model;
        EXPECT_EQ(euler.yaw(), 90.0);
        EXPECT_EQ(euler.roll(), 0.25 * 180.0 / keldo::prj::pi);
        EXPECT_EQ(euler.pitch(), -0.5 * 180.0 / keldo::prj::pi);
        const auto& lens = *std::find_if(message.intrinsics().begin(), message.intrinsics().end(),
                                         [&](const pbp::Intrinsic& i)
                                         { return i.uid() == bytes_of(rig.camera->intrinsic->uid); });
        // 0.1 * 180 gives 18, which is then divided by pi. The comparison is exact, so multiplying
        // by a ready-made 180 / pi could already differ in the last digit.
        EXPECT_EQ(lens.fov().value(), 5.729577951308232) << "times 180, then divided by pi";
    }
}

TEST(Setup_message_builder, fields_the_schema_has_but_the_model_does_not_are_never_written)
{
    Rig rig;
    // The position is marked dynamic in the model, yet has_dynamic() must be false below: this
    // flag does not travel into the message, though x, y and z belong to the same record.
    rig.camera->extrinsic->position = m::Position{true, 1, 2, 3};
    const auto message = rig.build();
    for (const auto& e : message.extrinsics())
    {
        // With the type field unset, the form of a rotation can be told only from which of its
        // sub-messages is present.
        EXPECT_FALSE(e.orientation().has_rotation_type());
        EXPECT_FALSE(e.position().has_dynamic());
        EXPECT_TRUE(e.orientation().has_quaternion()) << "the default rotation";
    }
    for (const auto& c : message.cameras())
        EXPECT_FALSE(c.has_source());
    for (const auto& i : message.intrinsics())
    {
        EXPECT_FALSE(i.has_image_plane());
        EXPECT_FALSE(i.has_distortion());
        EXPECT_TRUE(i.has_offset() && i.has_shear() && i.fov().has_ratio()) << "always written, zero or not";
    }
    EXPECT_EQ(message.cameras(0).metadata().name(), "cam");
    EXPECT_FALSE(message.intrinsics(0).has_metadata());
}

TEST(Setup_message_builder, a_camera_without_photometric_gets_a_visible_default_that_the_model_keeps)
{
    Rig rig;
    const auto message = rig.build();
    // build() changes the model here. The rig began with a null photometric, and the one made for
    // the message is stored in the camera, so the second build below finds it and writes the same
    // uid instead of making another.
    ASSERT_TRUE(rig.camera->photometric) << "kept in the model";
    ASSERT_EQ(message.photometrics_size(), 1);
    const auto& p = message.photometrics(0);
    EXPECT_EQ(p.uid(), bytes_of(rig.camera->photometric->uid));
    EXPECT_EQ(message.cameras(0).photometric(), p.uid());
    EXPECT_EQ(p.mask().mask_type(), pbp::photometric::Mask::CONSTANT);
    EXPECT_EQ(p.mask().constant().value(), 1.0);
    EXPECT_FALSE(p.has_vignetting_correction() || p.has_hue_saturation_brightness_contrast());

    const auto again = rig.build();
    EXPECT_EQ(again.photometrics(0).uid(), p.uid()) << "a second build writes the same photometric";
}

TEST(Setup_message_builder, elements_without_uid_get_one_and_lists_come_in_uid_order)
{
    Rig rig;
    // With true, generate_uid gives the nil uid, which means that the element has none yet. The
    // replacement must come before the sorting, since a view sorted as nil would come first
    // whatever uid it received afterwards.
    rig.view->uid = m::generate_uid(true);
    rig.setup.uid = m::generate_uid(true);
    // Two more views of the same camera, and a camera pose of a nil uid.
    for (int i = 0; i < 2; ++i)
    {
        m::Scene scene;
        scene.uid = m::generate_uid(true);
        // The new views share the lens, pose and camera of the rig's view. Three views thus lead
        // to one camera and to two poses, the view's and the camera's.
        scene.views.insert(std::make_shared<m::View>(m::generate_uid(), rig.view->intrinsic, rig.view->extrinsic,
                                                     rig.camera));
        rig.setup.scenes.insert(scene);
    }
    rig.camera->extrinsic->uid = m::generate_uid(true);
    const auto message = rig.build();

    EXPECT_FALSE(rig.view->uid.is_nil());
    EXPECT_FALSE(rig.camera->extrinsic->uid.is_nil());
    EXPECT_FALSE(rig.setup.uid.is_nil());
    EXPECT_EQ(message.uid(), bytes_of(rig.setup.uid));
    ASSERT_EQ(message.views_size(), 3);
    EXPECT_EQ(message.cameras_size(), 1) << "one camera for three views";
    EXPECT_EQ(message.extrinsics_size(), 2);
    // The scene that holds rig.view has had a uid from the start. The two added scenes were nil
    // and stay nil in the model, unlike the view, the pose and the set-up, whose new uids are
    // stored back.
    for (const auto& s : rig.setup.scenes)
        EXPECT_EQ(s.uid.is_nil(), s.views.count(rig.view) == 0) << "a scene's fresh uid stays in the message";
    // Strings compare as unsigned bytes, so this is the byte order of the uids. The comparison is
    // strict, so a uid written twice would fail too.
    for (int i = 1; i < message.views_size(); ++i)
        EXPECT_LT(message.views(i - 1).uid(), message.views(i).uid());
    EXPECT_LT(message.extrinsics(0).uid(), message.extrinsics(1).uid());
    for (const auto& s : message.scenes())
        EXPECT_EQ(s.uid().size(), 16u);
}

TEST(Setup_message_builder, elements_of_one_uid_are_written_once_and_every_reference_names_it)
{
    Rig rig;
    // The copy keeps the uid and the shared links of the camera. Only the plane's x, 0.5 here
    // against 0.0, shows which of the two was written.
    auto twin = std::make_shared<m::Camera>(*rig.camera);
    twin->image_plane.x = 0.5;
    // The twin's view comes second in uid order.
    rig.view->uid = m::generate_uid(true);
    // Bytes of zero with a final 1 make the smallest uid that is not nil, so the builder keeps it.
    // This view sorts before the one whose bytes are all 0xFF, and rig.camera is met before its
    // twin.
    rig.view->uid.data[15] = 1;
    m::Uid last;
    std::fill(last.begin(), last.end(), 0xFF);
    m::Scene scene;
    scene.views.insert(std::make_shared<m::View>(last, rig.view->intrinsic, rig.view->extrinsic, twin));
    rig.setup.scenes.insert(scene);
    const auto message = rig.build();
    ASSERT_EQ(message.cameras_size(), 1);
    EXPECT_EQ(message.views(0).camera(), message.views(1).camera());
    EXPECT_EQ(message.cameras(0).image_plane().x(), 0.0) << "the camera reached first";
}

TEST(Setup_message_builder, photometric_forms_and_images_reached_only_through_them)
{
    Rig rig;
    auto mask_image = std::make_shared<m::Imagery>();
    mask_image->source = m::Embedded{"image/png", std::string("\0\1", 2)};
    // Its source is left at the default, which must be written as an external image, as for the
    // camera's own imagery.
    auto flat_image = std::make_shared<m::Imagery>();
    rig.camera->photometric = std::make_shared<m::Photometric>();
    rig.camera->photometric->mask = m::Map{m::Plane{true, 0.1, 0.2, 0.3, 0.4}, mask_image};
    rig.camera->photometric->vignetting_correction = m::FlatField{m::Plane{}, flat_image};
    const auto message = rig.build();
    EXPECT_EQ(message.imageries_size(), 3) << "the camera's, the mask's and the flat field's";
    const auto& p = message.photometrics(0);
    EXPECT_EQ(p.mask().mask_type(), pbp::photometric::Mask::MAP);
    EXPECT_EQ(p.mask().map().imagery(), bytes_of(mask_image->uid));
    EXPECT_EQ(p.mask().map().image_plane().height(), 0.4);
    EXPECT_EQ(p.vignetting_correction().vignettingcorrection_type(), pbp::photometric::VignettingCorrection::FLATFIELD);
    EXPECT_EQ(p.vignetting_correction().flatfield().imagery(), bytes_of(flat_image->uid));
    for (const auto& i : message.imageries())
        if (i.uid() == bytes_of(mask_image->uid))
        {
            EXPECT_EQ(i.imagery_type(), pbp::Imagery::EMBEDDED);
            EXPECT_EQ(i.embedded().data(), std::string("\0\1", 2));
            EXPECT_FALSE(i.has_extern_());
        }
        else
        {
            EXPECT_TRUE(i.has_imagery_type() && i.has_extern_());
            EXPECT_FALSE(i.has_embedded());
        }

    // A radial mask loses c0; a colour record is written whole.
    rig.camera->photometric->mask = m::Radial{0.5, 1, 2, 3, m::Offset{true, 4, 5}};
    rig.camera->photometric->vignetting_correction = m::Radial{0.5, 6, 7, 8, m::Offset{}};
    rig.camera->photometric->hue_saturation_brightness_contrast = m::Hue_saturation_brightness_contrast{1, 2, 3, 4, 5, 6, 7};
    // This has to be a copy. A reference would point into the message that build() returns, which
    // is gone at the end of the statement.
    const auto radial = rig.build().photometrics(0);
    EXPECT_EQ(radial.mask().mask_type(), pbp::photometric::Mask::RADIAL);
    EXPECT_EQ(radial.mask().radial().c6(), 3.0);
    EXPECT_TRUE(radial.mask().radial().offset().dynamic());
    EXPECT_EQ(radial.vignetting_correction().radial().c2(), 6.0);
    EXPECT_EQ(radial.hue_saturation_brightness_contrast().rgb().b(), 7.0);
    EXPECT_TRUE(radial.IsInitialized());
}

TEST(Setup_message_builder, empty_links_leave_their_reference_fields_out)
{
    Rig rig;
    // Elements are reached by following links from the scenes, so this also cuts off the imagery,
    // lens and pose of the rig's camera. Hence the one camera and no images below, and
    // intrinsics(0) can only be the view's lens.
    rig.view->camera.reset();
    m::Scene scene;
    auto lone_camera = std::make_shared<m::Camera>();
    auto view = std::make_shared<m::View>(m::generate_uid(), nullptr, nullptr, lone_camera);
    lone_camera->photometric = std::make_shared<m::Photometric>();
    lone_camera->photometric->mask = m::Map{m::Plane{}, nullptr};
    scene.views = {view, nullptr};
    rig.setup.scenes.insert(scene);
    // Out-of-range projection numbers are written as NONE.
    rig.view->intrinsic->projection = 9;

    const auto message = rig.build();
    ASSERT_EQ(message.views_size(), 2);
    for (const auto& v : message.views())
        EXPECT_TRUE(v.has_image_plane());
    ASSERT_EQ(message.cameras_size(), 1);
    const auto& camera = message.cameras(0);
    EXPECT_FALSE(camera.has_imagery() || camera.has_intrinsic() || camera.has_extrinsic());
    EXPECT_TRUE(camera.has_photometric());
    EXPECT_FALSE(message.photometrics(0).mask().map().has_imagery());
    EXPECT_EQ(message.imageries_size(), 0);
    // The rig's scene gives one entry and the added scene one of its two, so the sum is 2.
    int scene_entries = 0;
    for (const auto& s : message.scenes())
        scene_entries += s.views_size();
    EXPECT_EQ(scene_entries, 2) << "the empty scene entry is skipped";
    EXPECT_EQ(message.intrinsics(0).projection(), pbp::optic::NONE);
}

} // namespace
