/*
 * Keeps a QML view and its model view in step: a setter first writes into the shared element and
 * then signals, so listeners read the new state. The constructors differ in where the camera,
 * intrinsic and extrinsic objects come from: made as children of the view, or fetched from the
 * set-up's registry, where other views may hold them too. That parenthood later decides whether
 * replacing a part deletes the old object. Connections made at construction, and moved by the
 * setters, turn a change of these parts into the view's own changed signal.
 */
#include "keldo/prj/qt/model/view.h"

#include "keldo/prj/qt/model/camera.h"
#include "keldo/prj/qt/model/extrinsic.h"
#include "keldo/prj/qt/model/intrinsic.h"
#include "keldo/prj/qt/model/setup_element_registry.h"

#include <functional>
#include <utility>

namespace keldo::prj::qt::model
{

namespace pm = keldo::prj::model;

namespace
{

// Fills all three parts, because the constructor that takes over the result wraps each of them in
// an object.
std::shared_ptr<pm::View> make_default_view()
{
    auto view = std::make_shared<pm::View>();
    view->intrinsic = std::make_shared<pm::Intrinsic>();
    view->extrinsic = std::make_shared<pm::Extrinsic>();
    view->camera = make_default_camera();
    return view;
}

// Replaces *held by next: the relay moves, an object made by owner is deleted,
// the model's pointer follows. False when nothing changes.
template <class T, class Element>
bool replace(QObject* owner, T*& held, T* next, std::shared_ptr<Element>& model_pointer,
             const std::function<void(T*, bool)>& relay)
{
    // A null is ignored, so assignment cannot leave the view without a part. Setting the held
    // object again must stop here, or the delete below would destroy the object being set.
    if (next == nullptr || next == held)
    {
        return false;
    }
    if (held != nullptr)
    {
        relay(held, false);
        // Objects from the registry have the set-up as parent and may serve other views, so they
        // are only let go. The view's own children have no other owner and are deleted.
        if (held->parent() == owner)
        {
            held->setParent(nullptr);
            delete held;
        }
    }
    held = next;
    model_pointer = held->element();
    relay(held, true);
    return true;
}

} // namespace

QView::QView(QObject* parent) : QView(make_default_view(), parent) {}

// The element must not be null. The parameter has been moved from by the time the body runs, so
// the body reads element_.
QView::QView(std::shared_ptr<pm::View> element, QObject* parent) : QObject(parent), element_(std::move(element))
{
    camera_ = new QCamera(element_->camera, this);
    intrinsic_ = new QIntrinsic(element_->intrinsic, this);
    extrinsic_ = new QExtrinsic(element_->extrinsic, this);
    connect_relays();
}

// The registry must outlive this call only; the view keeps the objects, not the registry. A lookup
// gives null for a missing element, which the relays allow for.
QView::QView(std::shared_ptr<pm::View> element, Setup_element_registry& registry)
    : QObject(registry.owner), element_(std::move(element))
{
    camera_ = registry.camera_for(element_->camera);
    intrinsic_ = registry.intrinsic_for(element_->intrinsic);
    extrinsic_ = registry.extrinsic_for(element_->extrinsic);
    connect_relays();
}

void QView::connect_relays()
{
    if (intrinsic_ != nullptr)
    {
        connect(intrinsic_, &QIntrinsic::changed, this, &QView::emitViewChanged);
    }
    if (extrinsic_ != nullptr)
    {
        connect(extrinsic_, qOverload<bool>(&QExtrinsic::changed), this, &QView::emitViewChanged);
    }
    if (camera_ != nullptr)
    {
        connect(camera_, &QCamera::changed, this, &QView::emitViewChanged);
    }
    // The view's own property signals feed changed as well, so replacing a part is reported like a
    // change inside it. These connections stay when a part is replaced.
    connect(this, &QView::intrinsicChanged, this, &QView::emitViewChanged);
    connect(this, &QView::extrinsicChanged, this, &QView::emitViewChanged);
    connect(this, &QView::cameraChanged, this, &QView::emitViewChanged);
}

QByteArray QView::getUid() const
{
    // Copies the raw bytes of the uid, not a text form of it.
    return QByteArray(reinterpret_cast<const char*>(element_->uid.data), static_cast<int>(element_->uid.size()));
}

image::QPlane QView::getImageplane() const
{
    return image::QPlane::from_model(element_->image_plane);
}

void QView::setImageplane(qplane_type t_imageplane)
{
    auto& plane = element_->image_plane;
    plane.x = t_imageplane.x;
    plane.y = t_imageplane.y;
    plane.width = t_imageplane.width;
    plane.height = t_imageplane.height;
    // Reports the flag of the model, not that of the argument: if the model's plane is dynamic, a
    // plane from the factory, whose flag is false, still gives imageplaneChanged(true).
    emit imageplaneChanged(plane.dynamic);
}

void QView::setExtrinsic(qextrinsic_type* t_qextrinsic)
{
    const auto relay = [this](QExtrinsic* e, bool on) {
        // QExtrinsic overloads changed, so the bool version must be picked by name here and in the
        // disconnect, to match the connection made at construction.
        if (on)
            connect(e, qOverload<bool>(&QExtrinsic::changed), this, &QView::emitViewChanged);
        else
            disconnect(e, qOverload<bool>(&QExtrinsic::changed), this, &QView::emitViewChanged);
    };
    if (replace<QExtrinsic>(this, extrinsic_, t_qextrinsic, element_->extrinsic, relay))
    {
        // Sent after the model pointer has moved; it runs on through emitViewChanged to
        // changed(false).
        emit extrinsicChanged(false);
    }
}

void QView::setCamera(qcamera_type* t_qcamera)
{
    const auto relay = [this](QCamera* c, bool on) {
        if (on)
            connect(c, &QCamera::changed, this, &QView::emitViewChanged);
        else
            disconnect(c, &QCamera::changed, this, &QView::emitViewChanged);
    };
    if (replace<QCamera>(this, camera_, t_qcamera, element_->camera, relay))
    {
        emit cameraChanged(false);
    }
}

void QView::setIntrinsic(qintrinsic_type* t_qintrinsic)
{
    const auto relay = [this](QIntrinsic* i, bool on) {
        if (on)
            connect(i, &QIntrinsic::changed, this, &QView::emitViewChanged);
        else
            disconnect(i, &QIntrinsic::changed, this, &QView::emitViewChanged);
    };
    if (replace<QIntrinsic>(this, intrinsic_, t_qintrinsic, element_->intrinsic, relay))
    {
        emit intrinsicChanged(false);
    }
}

void QView::emitViewChanged(bool t_dynamic)
{
    emit changed(t_dynamic);
}

} // namespace keldo::prj::qt::model
