/*
 * Gives QML typed access to a lens description, converting through the from_model and to_model
 * functions of the value types. Both constructors end in the two-argument one, which guarantees an
 * element and connects the five geometric signals to one relay slot. A setter writes the element
 * first and emits afterwards, so a listener that reads back sees the new value.
 */
#include "keldo/prj/qt/model/intrinsic.h"
#include "keldo/prj/qt/model/variant_conversion.h"

#include <utility>

namespace keldo::prj::qt::model
{

namespace pm = keldo::prj::model;
using detail::holds_or_converts;
using detail::value_or;

QIntrinsic::QIntrinsic(QObject* parent) : QIntrinsic(std::make_shared<pm::Intrinsic>(), parent) {}

QIntrinsic::QIntrinsic(std::shared_ptr<pm::Intrinsic> element, QObject* parent)
    : QObject(parent), element_(std::move(element))
{
    if (!element_)
    {
        // The accessors dereference element_ without a check, so it must be set from here on.
        element_ = std::make_shared<pm::Intrinsic>();
    }
    // Each of these signals carries a dynamic flag that the slot forwards unchanged through
    // changed. metadataChanged carries none and is left out, so editing metadata does not announce
    // a geometric change.
    connect(this, &QIntrinsic::projectionChanged, this, &QIntrinsic::emitInstrinsicChanged);
    connect(this, &QIntrinsic::fovChanged, this, &QIntrinsic::emitInstrinsicChanged);
    connect(this, &QIntrinsic::distortionChanged, this, &QIntrinsic::emitInstrinsicChanged);
    connect(this, &QIntrinsic::offsetChanged, this, &QIntrinsic::emitInstrinsicChanged);
    connect(this, &QIntrinsic::shearChanged, this, &QIntrinsic::emitInstrinsicChanged);
}

QByteArray QIntrinsic::getUid() const
{
    return QByteArray(reinterpret_cast<const char*>(element_->uid.data), static_cast<int>(element_->uid.size()));
}

optic::QProjection QIntrinsic::getProjection() const
{
    return static_cast<optic::QProjection>(element_->projection);
}

optic::QFieldOfView QIntrinsic::getFov() const
{
    return optic::QFieldOfView::from_model(element_->fov);
}

QVariant QIntrinsic::getDistortion() const
{
    // An absent distortion reads as an invalid QVariant, which keeps it distinct from a distortion
    // whose values are all 0.
    if (!element_->distortion)
    {
        return {};
    }
    // std::get throws if the variant holds another alternative than Panotools.
    return QVariant::fromValue(optic::distortion::QPanotools::from_model(std::get<pm::Panotools>(*element_->distortion)));
}

image::QOffset QIntrinsic::getOffset() const
{
    return image::QOffset::from_model(element_->offset);
}

image::QShear QIntrinsic::getShear() const
{
    return image::QShear::from_model(element_->shear);
}

QVariant QIntrinsic::getMetadata() const
{
    if (!element_->metadata)
    {
        return {};
    }
    return QVariant::fromValue(metadata::QIntrinsic::from_model(*element_->metadata));
}

void QIntrinsic::setProjection(optic::QProjection t_projection)
{
    // The model keeps the projection as a plain integer. QScene compares that integer with
    // QProjection values cast the same way, so both sides must agree on the numbering.
    element_->projection = static_cast<std::int32_t>(t_projection);
    emit projectionChanged(false);
}

void QIntrinsic::setFov(optic::QFieldOfView t_fov)
{
    element_->fov.value = t_fov.value;
    element_->fov.ratio = t_fov.ratio;
    // The flag comes from the element, not from t_fov. The other geometric setters here report
    // false.
    emit fovChanged(element_->fov.dynamic);
}

void QIntrinsic::setDistortion(QVariant t_distortion)
{
    if (!holds_or_converts<optic::distortion::QPanotools>(t_distortion))
    {
        // A rejected variant leaves the element as it is and emits nothing.
        return;
    }
    element_->distortion = value_or(t_distortion, optic::distortion::QPanotools{}).to_model();
    emit distortionChanged(false);
}

void QIntrinsic::setOffset(image::QOffset t_offset)
{
    // The whole offset is replaced, unlike the field of view, which is written member by member.
    element_->offset = t_offset.to_model();
    emit offsetChanged(false);
}

void QIntrinsic::setShear(image::QShear t_shear)
{
    element_->shear = t_shear.to_model();
    emit shearChanged(false);
}

void QIntrinsic::setMetadata(QVariant t_metadata)
{
    if (!holds_or_converts<metadata::QIntrinsic>(t_metadata))
    {
        return;
    }
    element_->metadata = value_or(t_metadata, metadata::QIntrinsic{}).to_model();
    emit metadataChanged();
}

void QIntrinsic::emitInstrinsicChanged(bool t_dynamic)
{
    emit changed(t_dynamic);
}

} // namespace keldo::prj::qt::model
