// One view of a projection set-up for QML: a camera seen through an
// intrinsic and an extrinsic of the view's own. Changes go straight into the
// model view; those of the camera, intrinsic and extrinsic are relayed
// through changed(dynamic).
#pragma once

#include "keldo/prj/model/elements.h"
#include "keldo/prj/qt/model/values.h"

#include <QByteArray>
#include <QObject>
#include <QQmlListProperty>

#include <memory>

namespace keldo::prj::qt::model
{

class QCamera;
class QExtrinsic;
class QIntrinsic;
struct Setup_element_registry;

class QView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(keldo::prj::qt::model::QCamera* camera READ getCamera WRITE setCamera NOTIFY cameraChanged)
    Q_PROPERTY(keldo::prj::qt::model::QIntrinsic* intrinsic READ getIntrinsic WRITE setIntrinsic NOTIFY
                   intrinsicChanged)
    Q_PROPERTY(keldo::prj::qt::model::QExtrinsic* extrinsic READ getExtrinsic WRITE setExtrinsic NOTIFY
                   extrinsicChanged)
    Q_PROPERTY(keldo::prj::qt::model::image::QPlane imageplane READ getImageplane WRITE setImageplane NOTIFY
                   imageplaneChanged)
    Q_PROPERTY(QByteArray uid READ getUid CONSTANT)

  public:
    using qplane_type = keldo::prj::qt::model::image::QPlane;
    using qcamera_type = keldo::prj::qt::model::QCamera;
    using qintrinsic_type = keldo::prj::qt::model::QIntrinsic;
    using qextrinsic_type = keldo::prj::qt::model::QExtrinsic;

    // A new default view: its own new intrinsic, extrinsic and camera.
    explicit QView(QObject* parent = nullptr);
    // Own camera, intrinsic and extrinsic objects over the view's elements.
    QView(std::shared_ptr<keldo::prj::model::View> element, QObject* parent);
    // Camera, intrinsic and extrinsic from the set-up's registry; parent the set-up.
    QView(std::shared_ptr<keldo::prj::model::View> element, Setup_element_registry& registry);

    const std::shared_ptr<keldo::prj::model::View>& element() const { return element_; }

    QCamera* getCamera() const { return camera_; }
    QIntrinsic* getIntrinsic() const { return intrinsic_; }
    QExtrinsic* getExtrinsic() const { return extrinsic_; }
    image::QPlane getImageplane() const;

  signals:
    void imageplaneChanged(bool t_dynamic);
    void extrinsicChanged(bool t_dynamic);
    void intrinsicChanged(bool t_dynamic);
    void cameraChanged(bool t_dynamic);
    void changed(bool t_dynamic);

  public slots:
    // x, y, width and height; the model's dynamic flag stays.
    void setImageplane(qplane_type t_imageplane);
    void setExtrinsic(qextrinsic_type* t_qextrinsic);
    void setCamera(qcamera_type* t_qcamera);
    void setIntrinsic(qintrinsic_type* t_qintrinsic);
    QByteArray getUid() const;

  private slots:
    void emitViewChanged(bool t_dynamic);

  private:
    void connect_relays();

    std::shared_ptr<keldo::prj::model::View> element_;
    QCamera* camera_ = nullptr;
    QIntrinsic* intrinsic_ = nullptr;
    QExtrinsic* extrinsic_ = nullptr;
};

} // namespace keldo::prj::qt::model

// The type of a scene's views property.
Q_DECLARE_METATYPE(QQmlListProperty<keldo::prj::qt::model::QView>)
