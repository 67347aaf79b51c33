// One extrinsic (where a camera is and how it is turned) of a projection
// set-up for QML: a thin object over the shared model element. Setters write
// the element in place and always announce the change; position and
// orientation changes are also announced through changed(dynamic).
#pragma once

#include "keldo/prj/model/elements.h"
#include "keldo/prj/qt/model/values.h"

#include <QByteArray>
#include <QObject>
#include <QVariant>
#include <QVector3D>

#include <memory>

namespace keldo::prj::qt::model
{

class QExtrinsic : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVector3D position READ getPosition WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(QVariant orientation READ getOrientation WRITE setOrientation NOTIFY orientationChanged)
    Q_PROPERTY(QVariant metadata READ getMetadata WRITE setMetadata NOTIFY metadataChanged)
    Q_PROPERTY(bool isOrientationDynamic READ isOrientationDynamic)
    Q_PROPERTY(bool isPositionDynamic READ isPositionDynamic)
    Q_PROPERTY(QByteArray uid READ getUid CONSTANT)

  public:
    // A fresh element: new uid, no metadata, position 0, 0, 0 and the
    // identity quaternion, neither dynamic.
    explicit QExtrinsic(QObject* parent = nullptr);
    QExtrinsic(std::shared_ptr<keldo::prj::model::Extrinsic> element, QObject* parent);

    const std::shared_ptr<keldo::prj::model::Extrinsic>& element() const { return element_; }

    Q_INVOKABLE QByteArray getUid() const;
    QVector3D getPosition() const;
    QVariant getOrientation() const;
    QVariant getMetadata() const;
    bool isOrientationDynamic() const;
    bool isPositionDynamic() const;

  signals:
    void positionChanged(bool t_dynamic = true);
    void orientationChanged(bool t_dynamic = true);
    void metadataChanged();
    void changed(bool t_dynamic = true);

  public slots:
    void setPosition(QVector3D t_vector);
    // A QEuler, a QMatrix4x4 (its upper-left 3x3 block) or a QQuaternion;
    // anything else is ignored.
    void setOrientation(QVariant t_variant);
    void setMetadata(QVariant t_metadata);

  private slots:
    void emitExtrinsicChanged(bool t_dynamic = true);

  private:
    void connect_changes();

    std::shared_ptr<keldo::prj::model::Extrinsic> element_;
};

} // namespace keldo::prj::qt::model
