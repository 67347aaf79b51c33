/*
 * Keeps two collections in step: the model scene's set of views and the list of QView objects that
 * QML sees. Views enter through construct or through the QML list functions, and are then followed
 * for changes and destruction. A followed change passes through emitSceneChanged, which sets the
 * rebuild flag by whether the change was dynamic, schedules a frame and emits changed. The item
 * also takes its width and height from its parent item. Point queries work on the model views
 * directly and need no renderer.
 */
#include "keldo/prj/qt/model/scene.h"

#include "keldo/prj/math/projection_chain.h"
#include "keldo/prj/qt/model/camera.h"
#include "keldo/prj/qt/model/intrinsic.h"
#include "keldo/prj/qt/model/setup_element_registry.h"
#include "keldo/prj/qt/model/variant_conversion.h"
#include "keldo/prj/qt/model/view.h"
#include "keldo/prj/qt/scenegraph/scene_renderer.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <utility>

namespace keldo::prj::qt::model
{

namespace pm = keldo::prj::model;

namespace
{

constexpr double radians_to_degrees = 57.29577951308232;

} // namespace

QScene::QScene(QQuickItem* parent) : QQuickFramebufferObject(parent), scene_(std::make_shared<pm::Scene>())
{
    construct(nullptr);
}

QScene::QScene(std::shared_ptr<pm::Scene> scene, QQuickItem* parent)
    : QQuickFramebufferObject(parent), scene_(std::move(scene))
{
    construct(nullptr);
}

QScene::QScene(std::shared_ptr<pm::Scene> scene, Setup_element_registry& registry)
    : QQuickFramebufferObject(qobject_cast<QQuickItem*>(registry.owner)), scene_(std::move(scene))
{
    construct(&registry);
}

QScene::~QScene()
{
    // Views of a set-up outlive the scene: none of them may reach it again.
    for (QView* view : qAsConst(views_))
    {
        if (view != nullptr)
        {
            // The signal connection and the lambda connection both have this scene as receiver or
            // context, so one wildcard disconnect removes both.
            disconnect(view, nullptr, this, nullptr);
        }
    }
    views_.clear();
}

void QScene::follow_view(QView* view)
{
    connect(view, &QView::changed, this, &QScene::emitSceneChanged);
    // By the time destroyed is emitted, the QView part of the object is gone and element() can no
    // longer be called. The element is therefore captured now, weakly, so that the connection does
    // not keep it alive.
    const std::weak_ptr<pm::View> element = view->element();
    connect(view, &QObject::destroyed, this, [this, view, element] { drop_view(view, element); });
}

void QScene::drop_view(QView* view, const std::weak_ptr<pm::View>& element)
{
    // A view cleared from the scene before it went is no longer ours.
    if (views_.removeAll(view) == 0)
    {
        return;
    }
    // A failed lock means that no owner is left, so the scene's set cannot hold the element
    // either.
    if (const auto model_view = element.lock())
    {
        scene_->views.erase(model_view);
    }
    emitSceneChanged(false);
}

void QScene::construct(Setup_element_registry* registry)
{
    if (!scene_)
    {
        scene_ = std::make_shared<pm::Scene>();
    }
    setFlag(QQuickItem::ItemHasContents);
    // Resizing the item does not recreate the framebuffer; back_buffer_size_ is kept apart from
    // the item's size.
    setTextureFollowsItemSize(false);
    // The renderers draw with OpenGL's rows, bottom first; Qt Quick shows a
    // texture's first row at the top.
    setMirrorVertically(true);

    // The base constructor has already set the parent, before the connection below exists, so the
    // first parent has to be handled by hand.
    parentChangedHandler(parentItem());
    connect(this, &QQuickItem::parentChanged, this, &QScene::parentChangedHandler);

    // The initial 0 x 0 gives a product of 0 and counts as not set. Without a primary screen it
    // stays 0 x 0.
    if (back_buffer_size_.width() * back_buffer_size_.height() <= 1)
    {
        if (QScreen* screen = QGuiApplication::primaryScreen())
        {
            back_buffer_size_ = screen->size();
        }
    }

    // The set may gain nothing new while we go, but copy it: inserting the
    // same objects again leaves it as it is.
    const auto model_views = scene_->views;
    for (const auto& model_view : model_views)
    {
        if (!model_view)
        {
            continue;
        }
        QView* view = registry != nullptr ? registry->view_for(model_view) : new QView(model_view, this);
        // The registry may yield no view for an element; that element then stays in the model set
        // but gets no entry in views_.
        if (view == nullptr)
        {
            continue;
        }
        follow_view(view);
        views_.append(view);
        scene_->views.insert(model_view);
        emit changed(false);
    }
}

QQuickFramebufferObject::Renderer* QScene::createRenderer() const
{
    // Qt declares this function const, yet the renderer is handed a mutable scene, hence the cast.
    // Qt takes ownership of the returned renderer.
    return new keldo::prj::qt::scenegraph::QSceneRenderer(const_cast<QScene*>(this));
}

QQmlListProperty<QView> QScene::getViews()
{
    // The data pointer stays null because the callbacks find the scene through the list's object,
    // which is this.
    return QQmlListProperty<QView>(this, nullptr, &QScene::list_append, &QScene::list_count, &QScene::list_at,
                                   &QScene::list_clear);
}

void QScene::list_append(QQmlListProperty<QView>* list, QView* view)
{
    static_cast<QScene*>(list->object)->append_view(view);
}

int QScene::list_count(QQmlListProperty<QView>* list)
{
    return static_cast<QScene*>(list->object)->viewCount();
}

QView* QScene::list_at(QQmlListProperty<QView>* list, int index)
{
    const auto& views = static_cast<QScene*>(list->object)->views_;
    // An index outside the list gives null instead of reaching QVector::at, which requires a valid
    // one.
    return index >= 0 && index < views.size() ? views.at(index) : nullptr;
}

void QScene::list_clear(QQmlListProperty<QView>* list)
{
    static_cast<QScene*>(list->object)->clearViews();
}

void QScene::append_view(QView* view)
{
    // Duplicates are recognised by model element, not by QView: a second QView over an element
    // already in the scene is ignored.
    if (view == nullptr || !view->element() || scene_->views.count(view->element()) != 0)
    {
        return;
    }
    scene_->views.insert(view->element());
    follow_view(view);
    views_.append(view);
    emit changed(false);
}

QVariant QScene::getMetadata() const
{
    if (!scene_->metadata)
    {
        return {};
    }
    return QVariant::fromValue(metadata::QScene::from_model(*scene_->metadata));
}

int QScene::viewCount() const
{
    return views_.size();
}

void QScene::clearViews()
{
    // The QView objects are not deleted; the scene merely drops its references to them.
    scene_->views.clear();
    views_.clear();
}

double QScene::getAspectRatio() const
{
    return scene_->aspect_ratio;
}

void QScene::setAspectRatio(double ratio)
{
    scene_->aspect_ratio = ratio;
    emit aspectRatioChanged();
}

QByteArray QScene::getUid() const
{
    return QByteArray(reinterpret_cast<const char*>(scene_->uid.data), static_cast<int>(scene_->uid.size()));
}

void QScene::setMetadata(QVariant t_metadata)
{
    if (!detail::holds_or_converts<metadata::QScene>(t_metadata))
    {
        return;
    }
    scene_->metadata = detail::value_or(t_metadata, metadata::QScene{}).to_model();
    emit metadataChanged();
}

void QScene::setBackBufferSize(QSize t_size)
{
    back_buffer_size_ = t_size;
    // A new size calls for a rebuild, so the flag is raised before the frame is scheduled.
    reinitialize_ = true;
    update();
    emit changed(false);
}

// Tries the model views in the set's order and answers with the first that yields a direction. If
// none does, the result is 0, 0, which a caller cannot tell from a point that really lies at yaw 0
// and pitch 0.
QVector2D QScene::pointToSphericalNormalized(double x, double y)
{
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    for (const auto& model_view : scene_->views)
    {
        // A view without an intrinsic shows nothing, like one of projection NONE.
        if (!model_view || !model_view->intrinsic ||
            model_view->intrinsic->projection == static_cast<std::int32_t>(optic::QProjection::NONE))
        {
            continue;
        }
        const bool equirectangular =
            model_view->intrinsic->projection == static_cast<std::int32_t>(optic::QProjection::EQUIRECTANGULAR);
        const float sign = equirectangular ? -1.0f : 1.0f;
        // The camera is removed from a copy, so the scene's own view keeps it and the direction
        // comes out without the camera's influence.
        pm::View without_camera = *model_view;
        without_camera.camera.reset();
        const keldo::prj::View_projection_chain chain(without_camera);
        // Input y grows downwards. For the top edge, y = -1, most projections get +1;
        // equirectangular gets -1 and has its pitch negated below instead.
        const auto d = chain.to_direction({fx, equirectangular ? fy : -fy, 0.0f});
        // A NaN component means this view has no direction for the point, so the next view is
        // tried.
        if (std::isnan(d.x) || std::isnan(d.y) || std::isnan(d.z))
        {
            continue;
        }
        // asin below needs the z component of a unit vector.
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const float dx = d.x / length;
        const float dy = d.y / length;
        const float dz = d.z / length;
        // Yaw is measured from +y: direction (0, 1, 0) gives 0 and (1, 0, 0) gives -90. Direction
        // (0, 0, 1) gives pitch 90, or -90 with the equirectangular sign.
        const double yaw = -std::atan2(static_cast<double>(dx), static_cast<double>(dy)) * radians_to_degrees;
        const double pitch = std::asin(static_cast<double>(dz)) * sign * radians_to_degrees;
        return QVector2D(static_cast<float>(yaw), static_cast<float>(pitch));
    }
    return QVector2D(0.0f, 0.0f);
}

QVector2D QScene::pointToSphericalNormalized(QPointF point)
{
    return pointToSphericalNormalized(point.x(), point.y());
}

QVector2D QScene::pointToSphericalNormalized(QPoint point)
{
    return pointToSphericalNormalized(static_cast<double>(point.x()), static_cast<double>(point.y()));
}

QVector2D QScene::pointToSpherical(double x, double y)
{
    // Maps 0..width and 0..height to -1..+1: in an item 200 wide, x = 50 gives 50 / 200 * 2 - 1 =
    // -0.5.
    return pointToSphericalNormalized(x / width() * 2.0 - 1.0, y / height() * 2.0 - 1.0);
}

QVector2D QScene::pointToSpherical(QPointF point)
{
    return pointToSpherical(point.x(), point.y());
}

QVector2D QScene::pointToSpherical(QPoint point)
{
    return pointToSpherical(static_cast<double>(point.x()), static_cast<double>(point.y()));
}

void QScene::emitSceneChanged(bool t_dynamic)
{
    reinitialize_ = !t_dynamic;
    update();
    emit changed(t_dynamic);
}

void QScene::parentWidthChangedHandler()
{
    if (QQuickItem* parent = parentItem())
    {
        setWidth(parent->width());
    }
}

void QScene::parentHeightChangedHandler()
{
    if (QQuickItem* parent = parentItem())
    {
        setHeight(parent->height());
    }
}

void QScene::parentChangedHandler(QQuickItem* t_parent)
{
    // The former parent is let go first; otherwise its later resizes would still trigger the
    // handlers.
    if (followed_parent_ != nullptr)
    {
        disconnect(followed_parent_, &QQuickItem::widthChanged, this, &QScene::parentWidthChangedHandler);
        disconnect(followed_parent_, &QQuickItem::heightChanged, this, &QScene::parentHeightChangedHandler);
    }
    followed_parent_ = t_parent;
    if (t_parent != nullptr)
    {
        connect(t_parent, &QQuickItem::widthChanged, this, &QScene::parentWidthChangedHandler);
        connect(t_parent, &QQuickItem::heightChanged, this, &QScene::parentHeightChangedHandler);
        // The signals report later changes only, so the current size is taken over at once. With a
        // null parent the item keeps its last size.
        setWidth(t_parent->width());
        setHeight(t_parent->height());
    }
}

} // namespace keldo::prj::qt::model
