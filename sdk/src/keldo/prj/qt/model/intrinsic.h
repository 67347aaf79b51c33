// One intrinsic (how a camera's lens projects) of a projection set-up for
// QML: a thin object over the shared model element. Setters write the
// element in place and always announce the change; geometric changes are
// also announced through changed(dynamic).
#pragma once

#include "keldo/prj/model/elements.h"
#include "keldo/prj/qt/model/values.h"

#include <QByteArray>
#include <QObject>
#include <QVariant>

#include <memory>

namespace keldo::prj::qt::model
{

class QIntrinsic : public QObject
{
    Q_OBJECT
    Q_PROPERTY(keldo::prj::qt::model::optic::QProjection projection READ getProjection WRITE setProjection NOTIFY
                   projectionChanged)
    Q_PROPERTY(keldo::prj::qt::model::optic::QFieldOfView fov READ getFov WRITE setFov NOTIFY fovChanged)
    Q_PROPERTY(QVariant distortion READ getDistortion WRITE setDistortion NOTIFY distortionChanged)
    Q_PROPERTY(keldo::prj::qt::model::image::QOffset offset READ getOffset WRITE setOffset NOTIFY offsetChanged)
    Q_PROPERTY(keldo::prj::qt::model::image::QShear shear READ getShear WRITE setShear NOTIFY shearChanged)
    Q_PROPERTY(QVariant metadata READ getMetadata WRITE setMetadata NOTIFY metadataChanged)
    Q_PROPERTY(QByteArray uid READ getUid CONSTANT)

  public:
    // A fresh element: new uid, no metadata, projection NONE, fov 0 and 0,
    // no distortion, offset and shear 0, 0, nothing dynamic.
    explicit QIntrinsic(QObject* parent = nullptr);
    QIntrinsic(std::shared_ptr<keldo::prj::model::Intrinsic> element, QObject* parent);

    const std::shared_ptr<keldo::prj::model::Intrinsic>& element() const { return element_; }

    Q_INVOKABLE QByteArray getUid() const;
    optic::QProjection getProjection() const;
    optic::QFieldOfView getFov() const;
    QVariant getDistortion() const;
    image::QOffset getOffset() const;
    image::QShear getShear() const;
    QVariant getMetadata() const;

  signals:
    void projectionChanged(bool t_dynamic);
    void fovChanged(bool t_dynamic);
    void distortionChanged(bool t_dynamic);
    void offsetChanged(bool t_dynamic);
    void shearChanged(bool t_dynamic);
    void changed(bool t_dynamic);
    void metadataChanged();

  public slots:
    void setProjection(keldo::prj::qt::model::optic::QProjection t_projection);
    // Value and ratio; the element's dynamic flag stays.
    void setFov(keldo::prj::qt::model::optic::QFieldOfView t_fov);
    // A QPanotools; anything else is ignored (the distortion stays).
    void setDistortion(QVariant t_distortion);
    void setOffset(keldo::prj::qt::model::image::QOffset t_offset);
    void setShear(keldo::prj::qt::model::image::QShear t_shear);
    void setMetadata(QVariant t_metadata);

  private slots:
    void emitInstrinsicChanged(bool t_dynamic);

  private:
    std::shared_ptr<keldo::prj::model::Intrinsic> element_;
};

} // namespace keldo::prj::qt::model
