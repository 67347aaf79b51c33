// The "KldProjection" singleton of "corvane.prj": makes the module's value
// types from plain numbers and converts angles; degrees in, radians held.
#pragma once

#include "keldo/prj/qt/model/values.h"

#include <QObject>
#include <QVector3D>

namespace keldo::prj::qt
{

class QProjectionFactory : public QObject
{
    Q_OBJECT

  public:
    explicit QProjectionFactory(QObject* parent = nullptr);

  public slots:
    QVector3D position(double t_x, double t_y, double t_z);
    keldo::prj::qt::model::image::QOffset offset(double t_x, double t_y);
    keldo::prj::qt::model::image::QShear shear(double t_x, double t_y);
    // An offset, not a scale: what the intrinsic's properties take.
    keldo::prj::qt::model::image::QOffset scale(double t_x, double t_y);
    keldo::prj::qt::model::image::QSize size(double t_x, double t_y);
    keldo::prj::qt::model::image::QPlane plane(double t_x, double t_y, double t_width, double t_height);
    // t_hfov in degrees.
    keldo::prj::qt::model::optic::QFieldOfView fov(double t_hfov, double t_ratio);
    keldo::prj::qt::model::optic::distortion::QPanotools panotools(double t_a, double t_b, double t_c);
    // Angles in degrees, given roll, pitch, yaw.
    keldo::prj::qt::model::spatial::rotation::QEuler euler(keldo::prj::qt::model::spatial::rotation::QEulerOrder t_order,
                                                           double t_roll, double t_pitch, double t_yaw);
    double degrees(double t_rad);
    double rad(double t_degrees);
};

} // namespace keldo::prj::qt
