// The shared elements of a projection set-up: imageries, photometrics,
// intrinsics, extrinsics, cameras and views. Elements hold each other by
// shared reference, so that several cameras or views can share one lens,
// pose, photometric or image; any reference may be empty. A new element has
// a fresh random uid.
//
// Element comparison (the order of every ordered set of elements): when both
// uids are not nil, by uid (the 16 bytes as unsigned numbers); otherwise
// member by member in declaration order without the uid, shared references
// by address. An imagery compares by uid alone. Two elements are equal when
// both uids are not nil and equal, or, when either is nil, when all their
// other members are.
#pragma once

#include "keldo/prj/model/uid.h"
#include "keldo/prj/model/values.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace keldo::prj::model
{

// An image or a stream outside the set-up, named by a path or a URI.
struct Extern
{
    std::string uri;
};

// An image carried in the set-up: its media type ("image/jpg") and bytes.
struct Embedded
{
    std::string type;
    std::string data;
};

using Imagery_source = std::variant<Extern, Embedded>;

struct Imagery
{
    Uid uid = generate_uid();
    Imagery_source source;
    std::optional<Metadata> metadata;
};

// Mask forms.
struct Constant
{
    double value = 1.0;
};

// A polynomial of the radius, c0 + c2 r^2 + c4 r^4 + c6 r^6, about an offset;
// a mask form and a vignetting-correction form.
struct Radial
{
    double c0 = 0.0;
    double c2 = 0.0;
    double c4 = 0.0;
    double c6 = 0.0;
    Offset offset;
};

struct Decay
{
    double value = 1.0;
};

// A mask read from an image.
struct Map
{
    Plane image_plane;
    std::shared_ptr<Imagery> imagery;
};

// A vignetting correction by a flat-field image.
struct FlatField
{
    Plane image_plane;
    std::shared_ptr<Imagery> imagery;
};

using Mask = std::variant<Constant, Radial, Decay, Map>;
using Vignetting_correction = std::variant<Radial, FlatField>;

struct Hue_saturation_brightness_contrast
{
    double hue = 0.0;
    double saturation = 0.0;
    double brightness = 0.0;
    double contrast = 0.0;
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
};

struct Photometric
{
    Uid uid = generate_uid();
    std::optional<Mask> mask;
    std::optional<Vignetting_correction> vignetting_correction;
    std::optional<Hue_saturation_brightness_contrast> hue_saturation_brightness_contrast;
};

// A lens and projection model; projection holds the numbers of the schema's
// optic.Projection (0 NONE to 5 FISHEYE_STEREOGRAPHIC).
struct Intrinsic
{
    Uid uid = generate_uid();
    std::optional<Metadata> metadata;
    std::int32_t projection = 0;
    Field_of_view fov;
    std::optional<Distortion> distortion;
    Offset offset;
    Shear shear;
};

// A pose: position and orientation (by default the quaternion 0, 0, 0, 1).
struct Extrinsic
{
    Uid uid = generate_uid();
    std::optional<Metadata> metadata;
    Position position;
    Orientation orientation;
};

struct Camera
{
    Camera() = default;
    // Shares the given elements; the metadata is present, the image plane
    // the default one.
    Camera(const Uid& uid, std::shared_ptr<Imagery> imagery, std::string name, std::string description,
           std::shared_ptr<Intrinsic> intrinsic, std::shared_ptr<Extrinsic> extrinsic,
           std::shared_ptr<Photometric> photometric);

    Uid uid = generate_uid();
    std::shared_ptr<Imagery> imagery;
    std::optional<Metadata> metadata;
    std::shared_ptr<Intrinsic> intrinsic;
    std::shared_ptr<Extrinsic> extrinsic;
    std::shared_ptr<Photometric> photometric;
    Plane image_plane;
};

struct View
{
    View() = default;
    // Shares the given elements; the image plane is the default one.
    View(const Uid& uid, std::shared_ptr<Intrinsic> intrinsic, std::shared_ptr<Extrinsic> extrinsic,
         std::shared_ptr<Camera> camera);

    Uid uid = generate_uid();
    std::shared_ptr<Intrinsic> intrinsic;
    std::shared_ptr<Extrinsic> extrinsic;
    std::shared_ptr<Camera> camera;
    Plane image_plane;
};

// Value records of photometrics, compared member by member (images by address).
bool operator==(const Constant& a, const Constant& b);
bool operator<(const Constant& a, const Constant& b);
bool operator==(const Radial& a, const Radial& b);
bool operator<(const Radial& a, const Radial& b);
bool operator==(const Decay& a, const Decay& b);
bool operator<(const Decay& a, const Decay& b);
bool operator==(const Map& a, const Map& b);
bool operator<(const Map& a, const Map& b);
bool operator==(const FlatField& a, const FlatField& b);
bool operator<(const FlatField& a, const FlatField& b);
bool operator==(const Hue_saturation_brightness_contrast& a, const Hue_saturation_brightness_contrast& b);
bool operator<(const Hue_saturation_brightness_contrast& a, const Hue_saturation_brightness_contrast& b);

// The element comparison and equality described above.
bool element_less(const Imagery& a, const Imagery& b);
bool element_less(const Photometric& a, const Photometric& b);
bool element_less(const Intrinsic& a, const Intrinsic& b);
bool element_less(const Extrinsic& a, const Extrinsic& b);
bool element_less(const Camera& a, const Camera& b);
bool element_less(const View& a, const View& b);

bool element_equal(const Imagery& a, const Imagery& b);
bool element_equal(const Photometric& a, const Photometric& b);
bool element_equal(const Intrinsic& a, const Intrinsic& b);
bool element_equal(const Extrinsic& a, const Extrinsic& b);
bool element_equal(const Camera& a, const Camera& b);
bool element_equal(const View& a, const View& b);

// Orders ordered sets of element references (never empty ones) by the
// element comparison.
struct Element_less
{
    template <typename T> bool operator()(const T* a, const T* b) const { return element_less(*a, *b); }
    template <typename T> bool operator()(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) const
    {
        return element_less(*a, *b);
    }
};

} // namespace keldo::prj::model
