// The value types of the projection QML module: the small records of a
// projection set-up (image offset, shear, scale, plane and size, field of
// view, lens distortion, Euler rotation, element metadata) as gadgets that
// QML sees as values, and the projection kind, Euler order and proportion
// enumerations. Each record has the members of the model record of the same
// name, in the same order, and converts member by member; angles are radians.
#pragma once

#include "keldo/prj/model/values.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <string>

namespace keldo
{
namespace prj
{
namespace qt
{
Q_NAMESPACE
Q_CLASSINFO("Version", "1.0.0")

namespace model
{
namespace image
{
Q_NAMESPACE

enum class QProportion : std::int32_t
{
    PERCENTAGE = 0,
    AABSOLUTE = 1,
};
Q_ENUM_NS(QProportion)

// The dynamic flag mirrors the model's dynamic marker; QML does not see it.
struct QOffset
{
    Q_GADGET
    Q_PROPERTY(double x MEMBER x)
    Q_PROPERTY(double y MEMBER y)

  public:
    bool dynamic = false;
    double x = 0.0;
    double y = 0.0;

    static QOffset from_model(const keldo::prj::model::Offset& v) { return {v.dynamic, v.x, v.y}; }
    keldo::prj::model::Offset to_model() const { return {dynamic, x, y}; }
};

struct QShear
{
    Q_GADGET
    Q_PROPERTY(double x MEMBER x)
    Q_PROPERTY(double y MEMBER y)

  public:
    bool dynamic = false;
    double x = 0.0;
    double y = 0.0;

    static QShear from_model(const keldo::prj::model::Shear& v) { return {v.dynamic, v.x, v.y}; }
    keldo::prj::model::Shear to_model() const { return {dynamic, x, y}; }
};

struct QScale
{
    Q_GADGET
    Q_PROPERTY(double x MEMBER x)
    Q_PROPERTY(double y MEMBER y)

  public:
    bool dynamic = false;
    double x = 0.0;
    double y = 0.0;
};

struct QPlane
{
    Q_GADGET
    Q_PROPERTY(double x MEMBER x)
    Q_PROPERTY(double y MEMBER y)
    Q_PROPERTY(double width MEMBER width)
    Q_PROPERTY(double height MEMBER height)

  public:
    bool dynamic = false;
    double x = 0.0;
    double y = 0.0;
    double width = 1.0;
    double height = 1.0;

    static QPlane from_model(const keldo::prj::model::Plane& v) { return {v.dynamic, v.x, v.y, v.width, v.height}; }
    keldo::prj::model::Plane to_model() const { return {dynamic, x, y, width, height}; }
};

// Not Qt's class of that name: a width and height pair of the set-up.
struct QSize
{
    Q_GADGET
    Q_PROPERTY(double width MEMBER width)
    Q_PROPERTY(double height MEMBER height)

  public:
    double width = 0.0;
    double height = 0.0;

    static QSize from_model(const keldo::prj::model::Size& v) { return {v.width, v.height}; }
    keldo::prj::model::Size to_model() const { return {width, height}; }
};

// Doubles compared with ==: a NaN member makes two sizes unequal.
inline bool operator==(const QSize& a, const QSize& b)
{
    return a.width == b.width && a.height == b.height;
}
inline bool operator!=(const QSize& a, const QSize& b)
{
    return !(a == b);
}

} // namespace image

namespace optic
{
Q_NAMESPACE

enum class QProjection : std::int32_t
{
    NONE = 0,
    RECTILINEAR = 1,
    EQUIRECTANGULAR = 2,
    FISHEYE_EQUIDISTANT = 3,
    FISHEYE_EQUISOLID = 4,
    FISHEYE_STEREOGRAPHIC = 5,
};
Q_ENUM_NS(QProjection)

// value: the horizontal field of view in radians.
struct QFieldOfView
{
    Q_GADGET
    Q_PROPERTY(double value MEMBER value)
    Q_PROPERTY(double ratio MEMBER ratio)

  public:
    bool dynamic = false;
    double value = 0.0;
    double ratio = 0.0;

    static QFieldOfView from_model(const keldo::prj::model::Field_of_view& v) { return {v.dynamic, v.value, v.ratio}; }
    keldo::prj::model::Field_of_view to_model() const { return {dynamic, value, ratio}; }
};

namespace distortion
{

// The radial coefficients of the Panorama Tools lens model.
struct QPanotools
{
    Q_GADGET
    Q_PROPERTY(double a MEMBER a)
    Q_PROPERTY(double b MEMBER b)
    Q_PROPERTY(double c MEMBER c)

  public:
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;

    static QPanotools from_model(const keldo::prj::model::Panotools& v) { return {v.a, v.b, v.c}; }
    keldo::prj::model::Panotools to_model() const { return {a, b, c}; }
};

} // namespace distortion
} // namespace optic

namespace spatial
{
namespace rotation
{
Q_NAMESPACE

// R, P, Y name roll, pitch and yaw; the aliases name the same orders by axis
// (roll X, pitch Y, yaw Z).
enum class QEulerOrder : std::int32_t
{
    RPY = 0,
    RYP = 1,
    PRY = 2,
    PYR = 3,
    YRP = 4,
    YPR = 5,
    XYZ = 0,
    XZY = 1,
    YXZ = 2,
    YZX = 3,
    ZXY = 4,
    ZYX = 5,
};
Q_ENUM_NS(QEulerOrder)

// Members yaw, roll, pitch as in the model; properties yaw, pitch, roll.
struct QEuler
{
    Q_GADGET
    Q_PROPERTY(keldo::prj::qt::model::spatial::rotation::QEulerOrder order READ getOrder WRITE setOrder)
    Q_PROPERTY(double yaw MEMBER yaw)
    Q_PROPERTY(double pitch MEMBER pitch)
    Q_PROPERTY(double roll MEMBER roll)

  public:
    std::int32_t order = 0;
    double yaw = 0.0;
    double roll = 0.0;
    double pitch = 0.0;

    QEulerOrder getOrder() const { return static_cast<QEulerOrder>(order); }
    // Any integer is stored.
    void setOrder(QEulerOrder t_order) { order = static_cast<std::int32_t>(t_order); }

    static QEuler from_model(const keldo::prj::model::Euler& v) { return {v.order, v.yaw, v.roll, v.pitch}; }
    keldo::prj::model::Euler to_model() const { return {order, yaw, roll, pitch}; }
};

inline bool operator==(const QEuler& a, const QEuler& b)
{
    return a.order == b.order && a.yaw == b.yaw && a.pitch == b.pitch && a.roll == b.roll;
}
inline bool operator!=(const QEuler& a, const QEuler& b)
{
    return !(a == b);
}

} // namespace rotation
} // namespace spatial

namespace metadata
{

// Name and description of an element (UTF-8 in the model).
struct QExtrinsic
{
    Q_GADGET
    Q_PROPERTY(QString name READ getName WRITE setName)
    Q_PROPERTY(QString description READ getDescription WRITE setDescription)

  public:
    std::string name;
    std::string description;

    QString getName() const { return QString::fromStdString(name); }
    void setName(const QString& t_name) { name = t_name.toStdString(); }
    QString getDescription() const { return QString::fromStdString(description); }
    void setDescription(const QString& t_description) { description = t_description.toStdString(); }

    static QExtrinsic from_model(const keldo::prj::model::Metadata& v) { return {v.name, v.description}; }
    keldo::prj::model::Metadata to_model() const { return {name, description}; }
};

struct QIntrinsic
{
    Q_GADGET
    Q_PROPERTY(QString name READ getName WRITE setName)
    Q_PROPERTY(QString description READ getDescription WRITE setDescription)

  public:
    std::string name;
    std::string description;

    QString getName() const { return QString::fromStdString(name); }
    void setName(const QString& t_name) { name = t_name.toStdString(); }
    QString getDescription() const { return QString::fromStdString(description); }
    void setDescription(const QString& t_description) { description = t_description.toStdString(); }

    static QIntrinsic from_model(const keldo::prj::model::Metadata& v) { return {v.name, v.description}; }
    keldo::prj::model::Metadata to_model() const { return {name, description}; }
};

struct QScene
{
    Q_GADGET
    Q_PROPERTY(QString name READ getName WRITE setName)
    Q_PROPERTY(QString description READ getDescription WRITE setDescription)

  public:
    std::string name;
    std::string description;

    QString getName() const { return QString::fromStdString(name); }
    void setName(const QString& t_name) { name = t_name.toStdString(); }
    QString getDescription() const { return QString::fromStdString(description); }
    void setDescription(const QString& t_description) { description = t_description.toStdString(); }

    static QScene from_model(const keldo::prj::model::Metadata& v) { return {v.name, v.description}; }
    keldo::prj::model::Metadata to_model() const { return {name, description}; }
};

// The set-up's metadata; the date (seconds since the epoch) only travels
// with the value.
struct QSetup
{
    Q_GADGET
    Q_PROPERTY(QString name READ getName WRITE setName)
    Q_PROPERTY(QString description READ getDescription WRITE setDescription)

  public:
    std::string name;
    std::string description;
    std::int64_t date = 0;

    QString getName() const { return QString::fromStdString(name); }
    void setName(const QString& t_name) { name = t_name.toStdString(); }
    QString getDescription() const { return QString::fromStdString(description); }
    void setDescription(const QString& t_description) { description = t_description.toStdString(); }

    static QSetup from_model(const keldo::prj::model::Setup_metadata& v) { return {v.name, v.description, v.date}; }
    keldo::prj::model::Setup_metadata to_model() const { return {name, description, date}; }
};

struct QCamera
{
    Q_GADGET
    Q_PROPERTY(QString name READ getName WRITE setName)
    Q_PROPERTY(QString description READ getDescription WRITE setDescription)

  public:
    std::string name;
    std::string description;

    QString getName() const { return QString::fromStdString(name); }
    void setName(const QString& t_name) { name = t_name.toStdString(); }
    QString getDescription() const { return QString::fromStdString(description); }
    void setDescription(const QString& t_description) { description = t_description.toStdString(); }

    static QCamera from_model(const keldo::prj::model::Metadata& v) { return {v.name, v.description}; }
    keldo::prj::model::Metadata to_model() const { return {name, description}; }
};

} // namespace metadata
} // namespace model
} // namespace qt
} // namespace prj
} // namespace keldo

Q_DECLARE_TYPEINFO(keldo::prj::qt::model::image::QOffset, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(keldo::prj::qt::model::image::QShear, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(keldo::prj::qt::model::image::QScale, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(keldo::prj::qt::model::image::QPlane, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(keldo::prj::qt::model::image::QSize, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(keldo::prj::qt::model::optic::QFieldOfView, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(keldo::prj::qt::model::optic::distortion::QPanotools, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(keldo::prj::qt::model::spatial::rotation::QEuler, Q_PRIMITIVE_TYPE);

Q_DECLARE_METATYPE(::keldo::prj::qt::model::image::QOffset)
Q_DECLARE_METATYPE(::keldo::prj::qt::model::image::QShear)
Q_DECLARE_METATYPE(::keldo::prj::qt::model::image::QScale)
Q_DECLARE_METATYPE(::keldo::prj::qt::model::image::QPlane)
Q_DECLARE_METATYPE(::keldo::prj::qt::model::image::QSize)
Q_DECLARE_METATYPE(::keldo::prj::qt::model::optic::QFieldOfView)
Q_DECLARE_METATYPE(::keldo::prj::qt::model::optic::distortion::QPanotools)
Q_DECLARE_METATYPE(::keldo::prj::qt::model::spatial::rotation::QEuler)
Q_DECLARE_METATYPE(keldo::prj::qt::model::metadata::QExtrinsic)
Q_DECLARE_METATYPE(keldo::prj::qt::model::metadata::QIntrinsic)
Q_DECLARE_METATYPE(keldo::prj::qt::model::metadata::QCamera)
Q_DECLARE_METATYPE(keldo::prj::qt::model::metadata::QScene)
Q_DECLARE_METATYPE(keldo::prj::qt::model::metadata::QSetup)
