// One camera of a projection set-up for QML: its own intrinsic and
// extrinsic, image plane, metadata and, at run time, the Qt Quick item whose
// texture shows its picture. Changes go straight into the model camera;
// geometric ones, and a new source, are announced through changed(dynamic).
#pragma once

#include "keldo/prj/model/elements.h"
#include "keldo/prj/qt/model/values.h"

#include <QByteArray>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QVariant>

#include <memory>

namespace keldo::prj::qt::model
{

class QExtrinsic;
class QIntrinsic;
class QView;
struct Setup_element_registry;

class QCamera : public QObject
{
    Q_OBJECT
    Q_PROPERTY(keldo::prj::qt::model::QExtrinsic* extrinsic READ getExtrinsic WRITE setExtrinsic NOTIFY
                   extrinsicChanged)
    Q_PROPERTY(keldo::prj::qt::model::QIntrinsic* intrinsic READ getIntrinsic WRITE setIntrinsic NOTIFY
                   intrinsicChanged)
    Q_PROPERTY(QQuickItem* source READ getSource WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString sourceQuery READ getSourceQuery)
    Q_PROPERTY(keldo::prj::qt::model::image::QPlane imageplane READ getImageplane WRITE setImageplane NOTIFY
                   imageplaneChanged)
    Q_PROPERTY(QVariant metadata READ getMetadata WRITE setMetadata NOTIFY metadataChanged)
    Q_PROPERTY(QByteArray uid READ getUid CONSTANT)

  public:
    using qplane_type = keldo::prj::qt::model::image::QPlane;
    using qextrinsic_type = keldo::prj::qt::model::QExtrinsic;
    using qintrinsic_type = keldo::prj::qt::model::QIntrinsic;

    // A new default camera: new intrinsic and extrinsic, an imagery with the
    // empty external path, no photometric and no metadata.
    explicit QCamera(QObject* parent = nullptr);
    // Own intrinsic and extrinsic objects over the camera's elements.
    QCamera(std::shared_ptr<keldo::prj::model::Camera> element, QView* parent);
    // Intrinsic and extrinsic from the set-up's registry; parent the set-up.
    QCamera(std::shared_ptr<keldo::prj::model::Camera> element, Setup_element_registry& registry);

    const std::shared_ptr<keldo::prj::model::Camera>& element() const { return element_; }

    Q_INVOKABLE QByteArray getUid() const;
    QExtrinsic* getExtrinsic() const { return extrinsic_; }
    QIntrinsic* getIntrinsic() const { return intrinsic_; }
    QQuickItem* getSource() const { return source_; }
    QString getSourceQuery() const;
    image::QPlane getImageplane() const;
    QVariant getMetadata() const;

  signals:
    void metadataChanged();
    void imageplaneChanged(bool t_dynamic);
    void extrinsicChanged(bool t_dynamic);
    void intrinsicChanged(bool t_dynamic);
    void changed(bool t_dynamic);
    void sourceChanged(QQuickItem* source);

  public slots:
    void setMetadata(QVariant t_metadata);
    // x, y, width and height; the model's dynamic flag stays.
    void setImageplane(qplane_type t_imageplane);
    void setExtrinsic(qextrinsic_type* t_qextrinsic);
    void setIntrinsic(qintrinsic_type* t_qextrinsic);
    // Null or the current source changes nothing; announced by changed(false).
    void setSource(QQuickItem* t_source);

  private slots:
    void emitCameraChanged(bool t_dynamic);
    void cameraDestroyed(QObject* source);

  private:
    void connect_relays();

    std::shared_ptr<keldo::prj::model::Camera> element_;
    QExtrinsic* extrinsic_ = nullptr;
    QIntrinsic* intrinsic_ = nullptr;
    QQuickItem* source_ = nullptr;
};

// The camera of a new default view or camera, built from new elements.
std::shared_ptr<keldo::prj::model::Camera> make_default_camera();

} // namespace keldo::prj::qt::model
