// One projection scene as a Qt Quick item: the model scene, the views it
// composes in order, the renderer's rebuild flag, and points of the item
// turned into yaw and pitch (degrees) through the scene's views. Everything
// here lives on the GUI thread; the renderer takes what a frame needs while
// the GUI thread is blocked in its synchronisation.
#pragma once

#include "keldo/prj/model/setup.h"
#include "keldo/prj/qt/model/values.h"

#include <QByteArray>
#include <QPoint>
#include <QPointF>
#include <QQmlListProperty>
#include <QQuickFramebufferObject>
#include <QSize>
#include <QVariant>
#include <QVector2D>
#include <QVector>

#include <memory>

namespace keldo::prj::qt::model
{

class QView;
struct Setup_element_registry;

class QScene : public QQuickFramebufferObject
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<keldo::prj::qt::model::QView> views READ getViews)
    Q_PROPERTY(QVariant metadata READ getMetadata WRITE setMetadata NOTIFY metadataChanged)
    Q_PROPERTY(QByteArray uid READ getUid CONSTANT)
    Q_PROPERTY(double aspectRatio READ getAspectRatio WRITE setAspectRatio NOTIFY aspectRatioChanged)

  public:
    // A new empty scene: no views, aspect ratio 1.0.
    explicit QScene(QQuickItem* parent = nullptr);
    // Views of its own, made from the model views, with this scene as parent.
    QScene(std::shared_ptr<keldo::prj::model::Scene> scene, QQuickItem* parent);
    // Views shared with the set-up through its registry; parent the set-up.
    QScene(std::shared_ptr<keldo::prj::model::Scene> scene, Setup_element_registry& registry);
    ~QScene() override;

    Renderer* createRenderer() const override;

    const std::shared_ptr<keldo::prj::model::Scene>& scene() const { return scene_; }
    const QVector<QView*>& viewList() const { return views_; }
    bool needsReinitialize() const { return reinitialize_; }
    void setNeedsReinitialize(bool t_reinitialize) { reinitialize_ = t_reinitialize; }
    QSize backBufferSize() const { return back_buffer_size_; }

    QQmlListProperty<QView> getViews();
    QVariant getMetadata() const;

    Q_INVOKABLE int viewCount() const;
    Q_INVOKABLE void clearViews();
    Q_INVOKABLE double getAspectRatio() const;
    Q_INVOKABLE void setAspectRatio(double ratio);
    Q_INVOKABLE QByteArray getUid() const;

  signals:
    void changed(bool t_dynamic);
    void metadataChanged();
    void aspectRatioChanged();

  public slots:
    void setMetadata(QVariant t_metadata);
    void setBackBufferSize(QSize t_size);
    // x and y from -1 (left, top) to +1 (right, bottom).
    QVector2D pointToSphericalNormalized(double x, double y);
    QVector2D pointToSphericalNormalized(QPointF point);
    QVector2D pointToSphericalNormalized(QPoint point);
    // x and y in the item's own coordinates.
    QVector2D pointToSpherical(double x, double y);
    QVector2D pointToSpherical(QPointF point);
    QVector2D pointToSpherical(QPoint point);

  private slots:
    void emitSceneChanged(bool t_dynamic);
    void parentWidthChangedHandler();
    void parentHeightChangedHandler();
    void parentChangedHandler(QQuickItem* t_parent);

  private:
    void construct(Setup_element_registry* registry);
    void append_view(QView* view);
    // Follows the view's changes, and drops it from the scene (views list
    // and model view set) when it is destroyed.
    void follow_view(QView* view);
    void drop_view(QView* view, const std::weak_ptr<keldo::prj::model::View>& element);

    static void list_append(QQmlListProperty<QView>* list, QView* view);
    static int list_count(QQmlListProperty<QView>* list);
    static QView* list_at(QQmlListProperty<QView>* list, int index);
    static void list_clear(QQmlListProperty<QView>* list);

    std::shared_ptr<keldo::prj::model::Scene> scene_;
    QVector<QView*> views_;
    bool reinitialize_ = true;
    QSize back_buffer_size_{0, 0};
    QQuickItem* followed_parent_ = nullptr;
};

} // namespace keldo::prj::qt::model
