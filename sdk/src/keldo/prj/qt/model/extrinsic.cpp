/*
 * Converts between the model element's doubles and Qt's single-precision value types, in both
 * directions. Both constructors end in the two-argument one, which makes sure element_ is set, so
 * the accessors dereference it unchecked. Getters build a fresh value from the element on each
 * call. The position and orientation setters emit their own signal with the element's dynamic
 * flag, and the relay set up at construction passes that flag on through changed.
 */
#include "keldo/prj/qt/model/extrinsic.h"
#include "keldo/prj/qt/model/variant_conversion.h"

#include <QMatrix4x4>
#include <QQuaternion>

#include <utility>

namespace keldo::prj::qt::model
{

namespace pm = keldo::prj::model;

QExtrinsic::QExtrinsic(QObject* parent) : QExtrinsic(std::make_shared<pm::Extrinsic>(), parent) {}

QExtrinsic::QExtrinsic(std::shared_ptr<pm::Extrinsic> element, QObject* parent)
    : QObject(parent), element_(std::move(element))
{
    // A null element is replaced by a fresh one here, before anything can read element_.
    if (!element_)
    {
        element_ = std::make_shared<pm::Extrinsic>();
    }
    connect_changes();
}

void QExtrinsic::connect_changes()
{
    connect(this, qOverload<bool>(&QExtrinsic::positionChanged), this, &QExtrinsic::emitExtrinsicChanged);
    connect(this, qOverload<bool>(&QExtrinsic::orientationChanged), this, &QExtrinsic::emitExtrinsicChanged);
}

QByteArray QExtrinsic::getUid() const
{
    // The length is passed explicitly, so a zero byte inside the uid does not cut it short.
    // QByteArray copies the bytes, so the result stays valid without the element.
    return QByteArray(reinterpret_cast<const char*>(element_->uid.data), static_cast<int>(element_->uid.size()));
}

QVector3D QExtrinsic::getPosition() const
{
    const auto& p = element_->position;
    return QVector3D(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

QVariant QExtrinsic::getOrientation() const
{
    // The alternative stored in the variant decides the type QML sees: QEuler, QMatrix4x4 or, as
    // the remaining case, QQuaternion.
    const auto& rotation = element_->orientation.rotation;
    if (const auto* e = std::get_if<pm::Euler>(&rotation))
    {
        return QVariant::fromValue(spatial::rotation::QEuler::from_model(*e));
    }
    if (const auto* m = std::get_if<pm::Matrix>(&rotation))
    {
        // The 3x3 block as given; every other element 0, m44 included.
        const auto f = [](double v) { return static_cast<float>(v); };
        // The constructor takes its values row by row, so m12 lands in row 0, column 1, where
        // setOrientation reads it back.
        return QVariant::fromValue(QMatrix4x4(f(m->m11), f(m->m12), f(m->m13), 0.0f, f(m->m21), f(m->m22),
                                              f(m->m23), 0.0f, f(m->m31), f(m->m32), f(m->m33), 0.0f, 0.0f,
                                              0.0f, 0.0f, 0.0f));
    }
    const auto& q = std::get<pm::Quaternion>(rotation);
    // QQuaternion takes the scalar first, while the model's quaternion lists it last.
    return QVariant::fromValue(QQuaternion(static_cast<float>(q.w), static_cast<float>(q.x),
                                           static_cast<float>(q.y), static_cast<float>(q.z)));
}

QVariant QExtrinsic::getMetadata() const
{
    if (!element_->metadata)
    {
        return {};
    }
    return QVariant::fromValue(metadata::QExtrinsic::from_model(*element_->metadata));
}

bool QExtrinsic::isOrientationDynamic() const
{
    return element_->orientation.dynamic;
}

bool QExtrinsic::isPositionDynamic() const
{
    return element_->position.dynamic;
}

void QExtrinsic::setPosition(QVector3D t_vector)
{
    auto& p = element_->position;
    p.x = static_cast<double>(t_vector.x());
    p.y = static_cast<double>(t_vector.y());
    p.z = static_cast<double>(t_vector.z());
    emit positionChanged(p.dynamic);
}

using detail::holds_or_converts;
using detail::value_or;

void QExtrinsic::setOrientation(QVariant t_variant)
{
    auto& orientation = element_->orientation;
    const bool dynamic = orientation.dynamic;
    // The first match wins: a variant accepted as QEuler is stored as Euler angles even if it
    // would also pass a later test. Just the rotation is replaced; the dynamic flag keeps its
    // value.
    if (holds_or_converts<spatial::rotation::QEuler>(t_variant))
    {
        orientation.rotation = value_or(t_variant, spatial::rotation::QEuler{}).to_model();
    }
    else if (holds_or_converts<QMatrix4x4>(t_variant))
    {
        const QMatrix4x4 m = value_or(t_variant, QMatrix4x4{});
        const auto d = [&m](int row, int column) { return static_cast<double>(m(row, column)); };
        // Row 0, column 1 becomes m12; the fourth row and column are dropped.
        orientation.rotation =
            pm::Matrix{d(0, 0), d(0, 1), d(0, 2), d(1, 0), d(1, 1), d(1, 2), d(2, 0), d(2, 1), d(2, 2)};
    }
    else if (holds_or_converts<QQuaternion>(t_variant))
    {
        const QQuaternion q = value_or(t_variant, QQuaternion{});
        orientation.rotation = pm::Quaternion{static_cast<double>(q.x()), static_cast<double>(q.y()),
                                              static_cast<double>(q.z()), static_cast<double>(q.scalar())};
    }
    else
    {
        return;
    }
    emit orientationChanged(dynamic);
}

void QExtrinsic::setMetadata(QVariant t_metadata)
{
    if (!holds_or_converts<metadata::QExtrinsic>(t_metadata))
    {
        return;
    }
    element_->metadata = value_or(t_metadata, metadata::QExtrinsic{}).to_model();
    // There is no relay for this signal, so new metadata does not raise changed.
    emit metadataChanged();
}

void QExtrinsic::emitExtrinsicChanged(bool t_dynamic)
{
    emit changed(t_dynamic);
}

} // namespace keldo::prj::qt::model
