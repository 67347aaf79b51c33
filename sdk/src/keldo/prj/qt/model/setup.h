// The root of a projection set-up as the GUI shows it: a Qt Quick item with
// one model set-up, published to QML as five object lists (scenes, views,
// cameras, intrinsics, extrinsics) whose objects share elements by identity.
#pragma once

#include "keldo/ext0/qt/qqml_object_list_model.h"
#include "keldo/pb/projection/Setup.pb.h"
#include "keldo/prj/model/setup.h"
#include "keldo/prj/qt/model/setup_element_registry.h"
#include "keldo/prj/qt/model/values.h"

#include <QQuickItem>
#include <QVariant>

#include <memory>

namespace keldo::prj::qt::model
{

class QSetup : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(keldo::ext0::qt::QQmlObjectListModelBase* scenes READ getScenes NOTIFY initialized)
    Q_PROPERTY(keldo::ext0::qt::QQmlObjectListModelBase* views READ getViews CONSTANT)
    Q_PROPERTY(keldo::ext0::qt::QQmlObjectListModelBase* cameras READ getCameras CONSTANT)
    Q_PROPERTY(keldo::ext0::qt::QQmlObjectListModelBase* intrinsics READ getIntrinsics CONSTANT)
    Q_PROPERTY(keldo::ext0::qt::QQmlObjectListModelBase* extrinsics READ getExtrinsics CONSTANT)
    Q_PROPERTY(QVariant metadata READ getMetadata WRITE setMetadata NOTIFY metadataChanged)

  public:
    // A new empty set-up: fresh uid, no metadata, no scenes, version 1.0.0.
    explicit QSetup(QQuickItem* parent = nullptr);
    // Shows the given model as it is (shared, not copied).
    QSetup(std::shared_ptr<keldo::prj::model::Setup> setup, QQuickItem* parent);
    ~QSetup() override;

    const std::shared_ptr<keldo::prj::model::Setup>& setup() const { return setup_; }

    keldo::ext0::qt::QQmlObjectListModelBase* getScenes() const { return registry_.scenes.list.data(); }
    keldo::ext0::qt::QQmlObjectListModelBase* getViews() const { return registry_.views.list.data(); }
    keldo::ext0::qt::QQmlObjectListModelBase* getCameras() const { return registry_.cameras.list.data(); }
    keldo::ext0::qt::QQmlObjectListModelBase* getIntrinsics() const { return registry_.intrinsics.list.data(); }
    keldo::ext0::qt::QQmlObjectListModelBase* getExtrinsics() const { return registry_.extrinsics.list.data(); }
    QVariant getMetadata() const;

    // Replaces the model with the message's complete views, gathered into a
    // new set-up, rebuilds every list and then emits initialized once.
    Q_INVOKABLE void initialize(keldo::pb::projection::Setup setup);

  signals:
    void metadataChanged();
    void initialized();

  public slots:
    void setMetadata(QVariant t_metadata);

  private:
    void make_lists();
    void build_scenes();

    std::shared_ptr<keldo::prj::model::Setup> setup_;
    Setup_element_registry registry_;
};

} // namespace keldo::prj::qt::model

Q_DECLARE_METATYPE(keldo::pb::projection::Setup)
