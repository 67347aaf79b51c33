/*
 * Gives model elements one order and one equality for use in ordered sets. The overloads of
 * element_less and element_equal, except those for imageries, pass their pair and a content
 * function to a shared template, which picks uid or content. The content functions return tuples
 * of references, so nothing is copied and the tuples must not outlive the elements. Less and equal
 * read the same tuple, so a member added to one list counts in both.
 */
#include "keldo/prj/model/elements.h"

#include <tuple>
#include <utility>

namespace keldo::prj::model
{

namespace
{

template <typename T, typename Content> bool uid_or_content_less(const T& a, const T& b, Content content)
{
    // One nil uid is enough to fall through to content. Uids ending 01 and 02, otherwise zero,
    // order by uid even if the contents are identical.
    if (!a.uid.is_nil() && !b.uid.is_nil())
        return a.uid < b.uid;
    return content(a) < content(b);
}

template <typename T, typename Content> bool uid_or_content_equal(const T& a, const T& b, Content content)
{
    // Without the nil test, two elements that both lack a uid would be equal whatever they hold.
    if (!a.uid.is_nil() && !b.uid.is_nil())
        return a.uid == b.uid;
    return content(a) == content(b);
}

auto photometric_content(const Photometric& p)
{
    // An absent optional sorts before a present one. Masks of different forms order by their place
    // in the variant, so any Constant precedes any Radial, whatever the values.
    return std::tie(p.mask, p.vignetting_correction, p.hue_saturation_brightness_contrast);
}

auto intrinsic_content(const Intrinsic& i)
{
    // The first difference decides: with equal metadata, projection 1 sorts before projection 5
    // and the field of view is not read.
    return std::tie(i.metadata, i.projection, i.fov, i.distortion, i.offset, i.shear);
}

auto extrinsic_content(const Extrinsic& e)
{
    // Rotations of different kinds are never equal, even when they describe the same turn; Euler
    // sorts before Matrix, and Matrix before Quaternion.
    return std::tie(e.metadata, e.orientation.dynamic, e.orientation.rotation, e.position.x, e.position.y,
                    e.position.z, e.position.dynamic);
}

auto camera_content(const Camera& c)
{
    // Pointers are compared, not what they point to: two cameras with separate but identical
    // intrinsics differ here, and their order can change from run to run.
    return std::tie(c.imagery, c.metadata, c.intrinsic, c.extrinsic, c.photometric, c.image_plane);
}

auto view_content(const View& v)
{
    return std::tie(v.intrinsic, v.extrinsic, v.camera, v.image_plane);
}

auto radial_members(const Radial& r)
{
    return std::tie(r.c0, r.c2, r.c4, r.c6, r.offset);
}

auto hsbc_members(const Hue_saturation_brightness_contrast& v)
{
    return std::tie(v.hue, v.saturation, v.brightness, v.contrast, v.r, v.g, v.b);
}

} // namespace

// Naming uid in the initialiser list replaces its default, so no random uid is drawn and a nil uid
// passed in stays nil.
Camera::Camera(const Uid& uid_, std::shared_ptr<Imagery> imagery_, std::string name, std::string description,
               std::shared_ptr<Intrinsic> intrinsic_, std::shared_ptr<Extrinsic> extrinsic_,
               std::shared_ptr<Photometric> photometric_)
    : uid(uid_), imagery(std::move(imagery_)), metadata(Metadata{std::move(name), std::move(description)}),
      intrinsic(std::move(intrinsic_)), extrinsic(std::move(extrinsic_)), photometric(std::move(photometric_))
{
}

View::View(const Uid& uid_, std::shared_ptr<Intrinsic> intrinsic_, std::shared_ptr<Extrinsic> extrinsic_,
           std::shared_ptr<Camera> camera_)
    : uid(uid_), intrinsic(std::move(intrinsic_)), extrinsic(std::move(extrinsic_)),
      camera(std::move(camera_))
{
}

// This and the operators below are what the variants and optionals in the photometric tuple use to
// compare the values they hold.
bool operator==(const Constant& a, const Constant& b)
{
    return a.value == b.value;
}
bool operator<(const Constant& a, const Constant& b)
{
    return a.value < b.value;
}
bool operator==(const Radial& a, const Radial& b)
{
    return radial_members(a) == radial_members(b);
}
bool operator<(const Radial& a, const Radial& b)
{
    return radial_members(a) < radial_members(b);
}
bool operator==(const Decay& a, const Decay& b)
{
    return a.value == b.value;
}
bool operator<(const Decay& a, const Decay& b)
{
    return a.value < b.value;
}
bool operator==(const Map& a, const Map& b)
{
    return std::tie(a.image_plane, a.imagery) == std::tie(b.image_plane, b.imagery);
}
bool operator<(const Map& a, const Map& b)
{
    return std::tie(a.image_plane, a.imagery) < std::tie(b.image_plane, b.imagery);
}
bool operator==(const FlatField& a, const FlatField& b)
{
    return std::tie(a.image_plane, a.imagery) == std::tie(b.image_plane, b.imagery);
}
bool operator<(const FlatField& a, const FlatField& b)
{
    return std::tie(a.image_plane, a.imagery) < std::tie(b.image_plane, b.imagery);
}
bool operator==(const Hue_saturation_brightness_contrast& a, const Hue_saturation_brightness_contrast& b)
{
    return hsbc_members(a) == hsbc_members(b);
}
bool operator<(const Hue_saturation_brightness_contrast& a, const Hue_saturation_brightness_contrast& b)
{
    return hsbc_members(a) < hsbc_members(b);
}

bool element_less(const Imagery& a, const Imagery& b)
{
    // There is no content fallback here: two imageries with nil uids are equal even when their
    // sources differ.
    return a.uid < b.uid;
}
bool element_less(const Photometric& a, const Photometric& b)
{
    return uid_or_content_less(a, b, photometric_content);
}
bool element_less(const Intrinsic& a, const Intrinsic& b)
{
    return uid_or_content_less(a, b, intrinsic_content);
}
bool element_less(const Extrinsic& a, const Extrinsic& b)
{
    return uid_or_content_less(a, b, extrinsic_content);
}
bool element_less(const Camera& a, const Camera& b)
{
    return uid_or_content_less(a, b, camera_content);
}
bool element_less(const View& a, const View& b)
{
    return uid_or_content_less(a, b, view_content);
}

bool element_equal(const Imagery& a, const Imagery& b)
{
    return a.uid == b.uid;
}
bool element_equal(const Photometric& a, const Photometric& b)
{
    return uid_or_content_equal(a, b, photometric_content);
}
bool element_equal(const Intrinsic& a, const Intrinsic& b)
{
    return uid_or_content_equal(a, b, intrinsic_content);
}
bool element_equal(const Extrinsic& a, const Extrinsic& b)
{
    return uid_or_content_equal(a, b, extrinsic_content);
}
bool element_equal(const Camera& a, const Camera& b)
{
    return uid_or_content_equal(a, b, camera_content);
}
bool element_equal(const View& a, const View& b)
{
    return uid_or_content_equal(a, b, view_content);
}

} // namespace keldo::prj::model
