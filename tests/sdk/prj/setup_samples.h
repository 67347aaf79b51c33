// Set-up messages for the set-up tests: uids that name their element, and a
// rig of six cameras on two lenses with every kind of value present.
#pragma once

#include "keldo/pb/projection/Setup.pb.h"
#include "keldo/prj/setup_converter.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>

namespace keldo::test
{

namespace pbp = keldo::pb::projection;

// 16 bytes naming element n of a kind (a letter): kind, n, then the rest of
// a version-4 uid.
inline std::string sample_uid(char kind, int n)
{
    // Uids made here differ only in their first two bytes, so they sort by kind and then by n. n
    // has to fit in one byte, or two elements could share a uid. The braces keep the 0x00 and give
    // the length of 16; values above 0x7f need the cast, because braces refuse a narrowing one
    // where char is signed.
    std::string uid = {kind, static_cast<char>(n), 0x22, 0x33, 0x44, 0x55, 0x46, 0x77,
                       static_cast<char>(0x88), static_cast<char>(0x99), 0x0d, 0x0a, 0x1a, 0x00, 0x7f,
                       static_cast<char>(0xff)};
    return uid;
}

// A set-up message from its text form (bytes in quotes, 16 characters for a uid).
inline pbp::Setup setup_message(const std::string& text)
{
    pbp::Setup message;
    // A text that does not parse marks the test as failed and is printed, but the test goes on and
    // the caller still receives a message.
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
    return message;
}

// Uses the converter alone, without a file and without the gathering that Setup_reader does, so a
// test can look at the conversion by itself.
inline keldo::prj::model::Setup setup_model(const pbp::Setup& message)
{
    return keldo::prj::Setup_converter().to_model(message);
}

// Parses first and converts then, so an error in the text appears as a failed expectation of
// setup_message and not as an error of the converter.
inline keldo::prj::model::Setup setup_model(const std::string& text) { return setup_model(setup_message(text)); }

// Sets all five fields, zeros included, so that a plane at 0, 0 still has its x and y present in
// the message.
inline void set_plane(pbp::image::Plane& p, bool dynamic, double x, double y, double width, double height)
{
    p.set_dynamic(dynamic);
    p.set_x(x);
    p.set_y(y);
    p.set_width(width);
    p.set_height(height);
}

// Angles are in degrees and come as yaw, pitch, roll, whereas the model's Euler has roll before
// pitch. Calling mutable_euler() is what gives the orientation its Euler form.
inline void set_euler(pbp::spatial::Orientation& o, pbp::spatial::rotation::EulerOrder order, double yaw,
                      double pitch, double roll)
{
    auto& e = *o.mutable_euler();
    e.set_order(order);
    e.set_yaw(yaw);
    e.set_pitch(pitch);
    e.set_roll(roll);
}

// Cameras 0 to 2 share lens A, 3 to 5 lens B; each has a pose, imagery and
// (but for camera 5) photometric of its own, of varied forms; six views see
// them through one view lens and one view pose; scene 0 shows all views,
// scene 1 views 0 and 1. Angles round-trip through radians exactly.
inline pbp::Setup six_camera_setup()
{
    pbp::Setup s;
    s.mutable_version()->set_major_version(1);
    s.mutable_version()->set_minor_version(0);
    s.mutable_version()->set_update_version(0);
    s.set_uid(sample_uid('S', 0));
    s.mutable_metadata()->set_name("Six cameras");
    s.mutable_metadata()->set_description("test rig");
    s.mutable_metadata()->mutable_date()->set_seconds(1700000000);

    for (int n = 0; n < 6; ++n)
    {
        auto& i = *s.add_imageries();
        i.set_uid(sample_uid('I', n));
        // Images 0 to 3 are external and 4 and 5 embedded, so both forms are reached through
        // cameras as well as through the photometric of camera 3.
        if (n < 4)
        {
            i.set_imagery_type(pbp::Imagery::EXTERN);
            i.mutable_extern_()->set_uri("keldo:/pipe?streams=" + std::to_string(n));
        }
        else
        {
            i.set_imagery_type(pbp::Imagery::EMBEDDED);
            i.mutable_embedded()->set_type("image/png");
            // The length of 8 keeps the zero byte and what follows it. The number added at the end
            // makes the data of images 4 and 5 differ.
            i.mutable_embedded()->set_data(std::string("\x89PNG\0\r\n\x1a", 8) + std::to_string(n));
        }
        i.mutable_metadata()->set_name("image " + std::to_string(n));
    }
    auto& mask_image = *s.add_imageries();
    // Images 10 and 11 are named by photometric 3 and by no camera. A gathering that followed only
    // the cameras would find 6 images instead of 8.
    mask_image.set_uid(sample_uid('I', 10));
    mask_image.set_imagery_type(pbp::Imagery::EXTERN);
    mask_image.mutable_extern_()->set_uri("mask.png");
    auto& flat_image = *s.add_imageries();
    flat_image.set_uid(sample_uid('I', 11));
    flat_image.set_imagery_type(pbp::Imagery::EMBEDDED);
    flat_image.mutable_embedded()->set_type("image/jpg");
    flat_image.mutable_embedded()->set_data("flat");

    auto& a = *s.add_intrinsics();
    a.set_uid(sample_uid('N', 0));
    a.mutable_metadata()->set_name("lens A");
    a.mutable_metadata()->set_description("wide");
    a.set_projection(pbp::optic::RECTILINEAR);
    a.mutable_fov()->set_value(90);
    a.mutable_fov()->set_ratio(0.75);
    auto& panotools = *a.mutable_distortion()->mutable_panotools();
    panotools.set_a(0.01);
    panotools.set_b(-0.02);
    panotools.set_c(0.003);
    a.mutable_offset()->set_x(0.1);
    a.mutable_offset()->set_y(-0.2);
    a.mutable_shear()->set_dynamic(true);
    a.mutable_shear()->set_x(0.001);
    auto& b = *s.add_intrinsics();
    b.set_uid(sample_uid('N', 1));
    b.set_projection(pbp::optic::FISHEYE_EQUISOLID);
    b.mutable_fov()->set_value(190);
    b.mutable_fov()->set_ratio(1);
    b.mutable_fov()->set_dynamic(true);
    // The lens of the views, which no camera names; it is the third lens next to A and B. Its 360
    // degrees times the ratio of 0.5 make 180 degrees of height.
    auto& v = *s.add_intrinsics();
    v.set_uid(sample_uid('N', 2));
    v.set_projection(pbp::optic::EQUIRECTANGULAR);
    v.mutable_fov()->set_value(360);
    v.mutable_fov()->set_ratio(0.5);

    // Each row is yaw, pitch, roll in degrees, with n as the row. Poses 0, 3 and 5 take their
    // angles from here.
    const double angles[6][3] = {{30, -10, 5}, {90, 0, 0}, {180, 45, -45}, {270, 20, 10}, {0, 0, 0}, {-5, 2, 50}};
    for (int n = 0; n < 6; ++n)
    {
        auto& e = *s.add_extrinsics();
        e.set_uid(sample_uid('E', n));
        // Pose 3, for example, stands at 1.5, -3, 0.25. The positions differ from pose to pose, so
        // a mix-up of poses shows even where rotations are alike.
        e.mutable_position()->set_x(n * 0.5);
        e.mutable_position()->set_y(-n);
        e.mutable_position()->set_z(0.25);
        // Taken for every pose, so pose 4, which fits none of the branches below, still has an
        // orientation, but one without any form of rotation.
        auto& o = *e.mutable_orientation();
        if (n == 1)
        {
            // Written row by row for column vectors: m21 = 1 takes x to y and m12 = -1 takes y to
            // -x, a quarter turn about z.
            auto& m = *o.mutable_matrix();
            m.set_m11(0);
            m.set_m12(-1);
            m.set_m13(0);
            m.set_m21(1);
            m.set_m22(0);
            m.set_m23(0);
            m.set_m31(0);
            m.set_m32(0);
            m.set_m33(1);
        }
        else if (n == 2)
        {
            // z and w are the sine and cosine of 45 degrees, half the angle, so this too is a
            // quarter turn about z, and the quaternion has unit length.
            auto& q = *o.mutable_quaternion();
            q.set_x(0);
            q.set_y(0);
            q.set_z(0.7071067811865476);
            q.set_w(0.7071067811865476);
            o.set_dynamic(true);
        }
        else if (n != 4)
            set_euler(o, n == 5 ? pbp::spatial::rotation::ZYX : pbp::spatial::rotation::RPY, angles[n][0],
                      angles[n][1], angles[n][2]);
        if (n == 0)
            e.mutable_metadata()->set_name("pose 0");
    }
    auto& view_pose = *s.add_extrinsics();
    // Number 6 follows the camera poses 0 to 5, which makes seven poses in all. All six views name
    // this one.
    view_pose.set_uid(sample_uid('E', 6));
    set_euler(*view_pose.mutable_orientation(), pbp::spatial::rotation::YRP, 10, -5, 0);
    view_pose.mutable_orientation()->set_dynamic(true);

    for (int n = 0; n < 5; ++n)
    {
        auto& p = *s.add_photometrics();
        p.set_uid(sample_uid('P', n));
        // The type and the sub-message with its values are set separately, so each branch has to
        // set both and keep them in agreement.
        auto& mask = *p.mutable_mask();
        using Mask = pbp::photometric::Mask;
        if (n == 0)
        {
            mask.set_mask_type(Mask::CONSTANT);
            mask.mutable_constant()->set_value(0.5);
        }
        else if (n == 1)
        {
            mask.set_mask_type(Mask::RADIAL);
            mask.mutable_radial()->set_c2(1);
            mask.mutable_radial()->set_c4(-0.5);
            mask.mutable_radial()->set_c6(0.25);
            mask.mutable_radial()->mutable_offset()->set_x(0.01);
            mask.mutable_radial()->mutable_offset()->set_y(0.02);
            auto& correction = *p.mutable_vignetting_correction();
            correction.set_vignettingcorrection_type(pbp::photometric::VignettingCorrection::RADIAL);
            correction.mutable_radial()->set_c2(-0.1);
            correction.mutable_radial()->set_c4(0.2);
            correction.mutable_radial()->set_c6(-0.3);
            correction.mutable_radial()->mutable_offset()->set_dynamic(true);
        }
        else if (n == 2)
        {
            mask.set_mask_type(Mask::DECAY);
            mask.mutable_decay()->set_value(0.8);
        }
        else if (n == 3)
        {
            mask.set_mask_type(Mask::MAP);
            set_plane(*mask.mutable_map()->mutable_image_plane(), false, 0, 0, 0.5, 0.5);
            mask.mutable_map()->set_imagery(sample_uid('I', 10));
            auto& correction = *p.mutable_vignetting_correction();
            correction.set_vignettingcorrection_type(pbp::photometric::VignettingCorrection::FLATFIELD);
            set_plane(*correction.mutable_flatfield()->mutable_image_plane(), true, 0.1, 0.1, 0.8, 0.8);
            correction.mutable_flatfield()->set_imagery(sample_uid('I', 11));
        }
        else
        {
            mask.set_mask_type(Mask::CONSTANT);
            mask.mutable_constant()->set_value(1);
            auto& colour = *p.mutable_hue_saturation_brightness_contrast();
            colour.set_hue(0.1);
            colour.set_saturation(0.2);
            colour.set_brightness(0.3);
            colour.set_contrast(0.4);
            colour.mutable_rgb()->set_r(0.5);
            colour.mutable_rgb()->set_g(0.6);
            colour.mutable_rgb()->set_b(0.7);
        }
    }

    for (int n = 0; n < 6; ++n)
    {
        auto& c = *s.add_cameras();
        c.set_uid(sample_uid('C', n));
        c.mutable_metadata()->set_name("camera " + std::to_string(n));
        c.mutable_metadata()->set_description("ring");
        c.set_intrinsic(sample_uid('N', n < 3 ? 0 : 1));
        c.set_extrinsic(sample_uid('E', n));
        if (n < 5)
            c.set_photometric(sample_uid('P', n));
        c.set_imagery(sample_uid('I', n));
        // Even cameras use the full width, from 0 with width 1, and odd ones the right half, from
        // 0.5 with width 0.5. Only the plane of camera 2 is dynamic.
        set_plane(*c.mutable_image_plane(), n == 2, 0.5 * (n % 2), 0, n % 2 ? 0.5 : 1, 1);
    }
    for (int n = 0; n < 6; ++n)
    {
        auto& w = *s.add_views();
        w.set_uid(sample_uid('W', n));
        w.set_intrinsic(sample_uid('N', 2));
        w.set_extrinsic(sample_uid('E', 6));
        w.set_camera(sample_uid('C', n));
        // Six strips side by side: view 3 starts at 0.5 and is a sixth wide. The 6.0 matters,
        // since n / 6 in integers would put every strip at 0.
        set_plane(*w.mutable_image_plane(), false, n / 6.0, 0, 1 / 6.0, 1);
    }
    auto& all = *s.add_scenes();
    all.set_uid(sample_uid('Z', 0));
    all.mutable_metadata()->set_name("panorama");
    // 3000 by 1500 agrees with the aspect ratio of 2 set next. The second scene has a ratio but no
    // size, so both cases occur.
    all.mutable_size()->set_width(3000);
    all.mutable_size()->set_height(1500);
    all.set_aspect_ratio(2);
    for (int n = 0; n < 6; ++n)
        all.add_views(sample_uid('W', n));
    auto& pair = *s.add_scenes();
    pair.set_uid(sample_uid('Z', 1));
    pair.set_aspect_ratio(1.5);
    // View 1 is named before view 0, so this list is not in uid order. Both views also belong to
    // the first scene, which makes them shared between scenes.
    pair.add_views(sample_uid('W', 1));
    pair.add_views(sample_uid('W', 0));
    return s;
}

} // namespace keldo::test
