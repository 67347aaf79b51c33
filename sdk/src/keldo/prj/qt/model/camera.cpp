/*
 * Wraps a shared model camera as a QObject: getters read the model, and setters write to it before
 * they signal. The intrinsic and extrinsic wrappers must stay in step with the elements the model
 * camera points to, so their setters replace both together. Signals from the wrappers and the
 * geometric setters meet in emitCameraChanged, which sends changed with the same dynamic flag.
 * Wrappers whose parent is this camera are deleted on replacement; others are left to their owner.
 */
#include "keldo/prj/qt/model/camera.h"

#include "keldo/prj/qt/model/extrinsic.h"
#include "keldo/prj/qt/model/intrinsic.h"
#include "keldo/prj/qt/model/setup_element_registry.h"
#include "keldo/prj/qt/model/variant_conversion.h"
#include "keldo/prj/qt/model/view.h"

#include <utility>

namespace keldo::prj::qt::model
{

namespace pm = keldo::prj::model;

std::shared_ptr<pm::Camera> make_default_camera()
{
    // The photometric reference stays empty; imagery, intrinsic and extrinsic are each allocated,
    // so the wrappers built from them get real elements.
    auto camera = std::make_shared<pm::Camera>();
    camera->imagery = std::make_shared<pm::Imagery>();
    camera->imagery->source = pm::Extern{""};
    camera->intrinsic = std::make_shared<pm::Intrinsic>();
    camera->extrinsic = std::make_shared<pm::Extrinsic>();
    return camera;
}

QCamera::QCamera(QObject* parent) : QObject(parent), element_(make_default_camera())
{
    extrinsic_ = new QExtrinsic(element_->extrinsic, this);
    intrinsic_ = new QIntrinsic(element_->intrinsic, this);
    connect_relays();
}

QCamera::QCamera(std::shared_ptr<pm::Camera> element, QView* parent) : QObject(parent), element_(std::move(element))
{
    extrinsic_ = new QExtrinsic(element_->extrinsic, this);
    intrinsic_ = new QIntrinsic(element_->intrinsic, this);
    connect_relays();
}

QCamera::QCamera(std::shared_ptr<pm::Camera> element, Setup_element_registry& registry)
    : QObject(registry.owner), element_(std::move(element))
{
    // These wrappers are not parented here, so cameras can share one and the setters must not
    // delete it blindly.
    extrinsic_ = registry.extrinsic_for(element_->extrinsic);
    intrinsic_ = registry.intrinsic_for(element_->intrinsic);
    connect_relays();
}

void QCamera::connect_relays()
{
    // A null wrapper is skipped, so the constructors call this only after both pointers are set.
    // The setters connect a later wrapper themselves.
    if (intrinsic_ != nullptr)
    {
        connect(intrinsic_, &QIntrinsic::changed, this, &QCamera::emitCameraChanged);
    }
    if (extrinsic_ != nullptr)
    {
        connect(extrinsic_, qOverload<bool>(&QExtrinsic::changed), this, &QCamera::emitCameraChanged);
    }
    // These three connect the camera to itself and last for its lifetime; setters must not repeat
    // them, or one edit would send changed twice.
    connect(this, &QCamera::imageplaneChanged, this, &QCamera::emitCameraChanged);
    connect(this, &QCamera::extrinsicChanged, this, &QCamera::emitCameraChanged);
    connect(this, &QCamera::intrinsicChanged, this, &QCamera::emitCameraChanged);
}

QByteArray QCamera::getUid() const
{
    return QByteArray(reinterpret_cast<const char*>(element_->uid.data), static_cast<int>(element_->uid.size()));
}

QString QCamera::getSourceQuery() const
{
    if (element_->imagery)
    {
        if (const auto* path = std::get_if<pm::Extern>(&element_->imagery->source))
        {
            return QString::fromStdString(path->uri);
        }
    }
    // Reached when there is no imagery or when its image is embedded and so has no path.
    return {};
}

image::QPlane QCamera::getImageplane() const
{
    return image::QPlane::from_model(element_->image_plane);
}

QVariant QCamera::getMetadata() const
{
    if (!element_->metadata)
    {
        return {};
    }
    return QVariant::fromValue(metadata::QCamera::from_model(*element_->metadata));
}

void QCamera::setMetadata(QVariant t_metadata)
{
    // A rejected value keeps the old metadata and sends no signal.
    if (!detail::holds_or_converts<metadata::QCamera>(t_metadata))
    {
        return;
    }
    element_->metadata = detail::value_or(t_metadata, metadata::QCamera{}).to_model();
    emit metadataChanged();
}

void QCamera::setImageplane(qplane_type t_imageplane)
{
    auto& plane = element_->image_plane;
    plane.x = t_imageplane.x;
    plane.y = t_imageplane.y;
    plane.width = t_imageplane.width;
    plane.height = t_imageplane.height;
    // Carries the model's own flag, which the relay passes on: a dynamic plane gives
    // changed(true). It is sent even if the rectangle is the same.
    emit imageplaneChanged(plane.dynamic);
}

void QCamera::setExtrinsic(qextrinsic_type* t_qextrinsic)
{
    if (t_qextrinsic == nullptr || t_qextrinsic == extrinsic_)
    {
        return;
    }
    if (extrinsic_ != nullptr)
    {
        // A wrapper owned elsewhere lives on after the swap, so without this its later edits would
        // still be announced as changes of this camera.
        disconnect(extrinsic_, qOverload<bool>(&QExtrinsic::changed), this, &QCamera::emitCameraChanged);
        if (extrinsic_->parent() == this)
        {
            extrinsic_->setParent(nullptr);
            delete extrinsic_;
        }
    }
    extrinsic_ = t_qextrinsic;
    element_->extrinsic = extrinsic_->element();
    connect(extrinsic_, qOverload<bool>(&QExtrinsic::changed), this, &QCamera::emitCameraChanged);
    // The relay turns this into changed(false), so no separate emit is needed.
    emit extrinsicChanged(false);
}

void QCamera::setIntrinsic(qintrinsic_type* t_qextrinsic)
{
    if (t_qextrinsic == nullptr || t_qextrinsic == intrinsic_)
    {
        return;
    }
    if (intrinsic_ != nullptr)
    {
        disconnect(intrinsic_, &QIntrinsic::changed, this, &QCamera::emitCameraChanged);
        // Only a wrapper this camera owns is deleted; one from the registry has another parent and
        // may still be in use.
        if (intrinsic_->parent() == this)
        {
            intrinsic_->setParent(nullptr);
            delete intrinsic_;
        }
    }
    intrinsic_ = t_qextrinsic;
    element_->intrinsic = intrinsic_->element();
    connect(intrinsic_, &QIntrinsic::changed, this, &QCamera::emitCameraChanged);
    emit intrinsicChanged(false);
}

void QCamera::setSource(QQuickItem* t_source)
{
    if (t_source == nullptr || t_source == source_)
    {
        return;
    }
    source_ = t_source;
    // The item is not owned here. A direct connection clears the pointer during the item's
    // destruction, not later from an event queue, so getSource does not return a dead item.
    connect(source_, &QObject::destroyed, this, &QCamera::cameraDestroyed, Qt::DirectConnection);
    emit changed(false);
}

void QCamera::emitCameraChanged(bool t_dynamic)
{
    emit changed(t_dynamic);
}

void QCamera::cameraDestroyed(QObject* source)
{
    // Earlier sources stay connected, so the destruction of a replaced item also arrives here and
    // must not clear the current one.
    if (source == source_)
    {
        source_ = nullptr;
    }
}

} // namespace keldo::prj::qt::model
