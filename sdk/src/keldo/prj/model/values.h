// The value records of projection model elements: rectangles, offsets,
// fields of view, positions, rotations and texts. Angles are radians.
// Records compare member by member in declaration order (offsets and shears
// by x, y, then the dynamic flag), which is how their elements order when
// they have no uid.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <variant>

namespace keldo::prj::model
{

// Name and description of an element.
struct Metadata
{
    std::string name;
    std::string description;
};

// Name, description and date (seconds since the epoch) of a set-up.
struct Setup_metadata
{
    std::string name;
    std::string description;
    std::int64_t date = 0;
};

// A rectangle in units of the whole image.
struct Plane
{
    bool dynamic = false;
    double x = 0.0;
    double y = 0.0;
    double width = 1.0;
    double height = 1.0;
};

struct Offset
{
    bool dynamic = false;
    double x = 0.0;
    double y = 0.0;
};

struct Shear
{
    bool dynamic = false;
    double x = 0.0;
    double y = 0.0;
};

struct Field_of_view
{
    bool dynamic = false;
    double value = 0.0; // radians
    double ratio = 0.0;
};

struct Position
{
    bool dynamic = false;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// The size of a scene.
struct Size
{
    double width = 0.0;
    double height = 0.0;
};

struct Version
{
    std::uint32_t major = 1;
    std::uint32_t minor = 0;
    std::uint32_t update = 0;
};

// The Panorama Tools radial lens-distortion coefficients.
struct Panotools
{
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
};

using Distortion = std::variant<Panotools>;

// Euler angles; order holds the numbers of the schema's EulerOrder (0 to 5).
struct Euler
{
    std::int32_t order = 0;
    double yaw = 0.0;
    double roll = 0.0;
    double pitch = 0.0;
};

// A rotation matrix, row by row.
struct Matrix
{
    double m11 = 1.0, m12 = 0.0, m13 = 0.0;
    double m21 = 0.0, m22 = 1.0, m23 = 0.0;
    double m31 = 0.0, m32 = 0.0, m33 = 1.0;
};

// x, y, z the vector part, w the scalar part.
struct Quaternion
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;
};

using Rotation = std::variant<Euler, Matrix, Quaternion>;

struct Orientation
{
    Rotation rotation = Quaternion{};
    bool dynamic = false;
};

namespace detail
{
inline auto members(const Metadata& v)
{
    return std::tie(v.name, v.description);
}
inline auto members(const Setup_metadata& v)
{
    return std::tie(v.name, v.description, v.date);
}
inline auto members(const Plane& v)
{
    return std::tie(v.dynamic, v.x, v.y, v.width, v.height);
}
inline auto members(const Offset& v)
{
    return std::tie(v.x, v.y, v.dynamic);
}
inline auto members(const Shear& v)
{
    return std::tie(v.x, v.y, v.dynamic);
}
inline auto members(const Field_of_view& v)
{
    return std::tie(v.dynamic, v.value, v.ratio);
}
inline auto members(const Position& v)
{
    return std::tie(v.dynamic, v.x, v.y, v.z);
}
inline auto members(const Size& v)
{
    return std::tie(v.width, v.height);
}
inline auto members(const Version& v)
{
    return std::tie(v.major, v.minor, v.update);
}
inline auto members(const Panotools& v)
{
    return std::tie(v.a, v.b, v.c);
}
inline auto members(const Euler& v)
{
    return std::tie(v.order, v.yaw, v.roll, v.pitch);
}
inline auto members(const Matrix& v)
{
    return std::tie(v.m11, v.m12, v.m13, v.m21, v.m22, v.m23, v.m31, v.m32, v.m33);
}
inline auto members(const Quaternion& v)
{
    return std::tie(v.x, v.y, v.z, v.w);
}
inline auto members(const Orientation& v)
{
    return std::tie(v.rotation, v.dynamic);
}
} // namespace detail

#define KELDO_PRJ_MODEL_COMPARED(T)                                                                          \
    inline bool operator==(const T& a, const T& b)                                                           \
    {                                                                                                        \
        return detail::members(a) == detail::members(b);                                                     \
    }                                                                                                        \
    inline bool operator!=(const T& a, const T& b)                                                           \
    {                                                                                                        \
        return !(a == b);                                                                                    \
    }                                                                                                        \
    inline bool operator<(const T& a, const T& b)                                                            \
    {                                                                                                        \
        return detail::members(a) < detail::members(b);                                                      \
    }

KELDO_PRJ_MODEL_COMPARED(Metadata)
KELDO_PRJ_MODEL_COMPARED(Setup_metadata)
KELDO_PRJ_MODEL_COMPARED(Plane)
KELDO_PRJ_MODEL_COMPARED(Offset)
KELDO_PRJ_MODEL_COMPARED(Shear)
KELDO_PRJ_MODEL_COMPARED(Field_of_view)
KELDO_PRJ_MODEL_COMPARED(Position)
KELDO_PRJ_MODEL_COMPARED(Size)
KELDO_PRJ_MODEL_COMPARED(Version)
KELDO_PRJ_MODEL_COMPARED(Panotools)
KELDO_PRJ_MODEL_COMPARED(Euler)
KELDO_PRJ_MODEL_COMPARED(Matrix)
KELDO_PRJ_MODEL_COMPARED(Quaternion)
KELDO_PRJ_MODEL_COMPARED(Orientation)

#undef KELDO_PRJ_MODEL_COMPARED

} // namespace keldo::prj::model
