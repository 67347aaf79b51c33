#include "keldo/ext/qwt/compass_view.h"

#include <QPainter>

#include <qwt_compass.h>
#include <qwt_compass_rose.h>
#include <qwt_dial.h>

#include <cmath>

namespace keldo::ext::qwt
{

Compass_view::Compass_view(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setFlag(ItemHasContents, true);
    connect(this, &QQuickItem::widthChanged, this, &Compass_view::update_plot_size);
    connect(this, &QQuickItem::heightChanged, this, &Compass_view::update_plot_size);
    connect(this, &Compass_view::label_changed, this, &Compass_view::update_plot_label);
}

Compass_view::~Compass_view() = default;

void Compass_view::set_unit(const QString& unit)
{
    if (unit == unit_)
        return;
    unit_ = unit;
    emit label_changed();
}

void Compass_view::init()
{
    compass_ = std::make_unique<QwtCompass>();
    compass_->setLineWidth(4);
    compass_->setFrameShadow(QwtDial::Raised);
    compass_->setMode(QwtDial::RotateScale);
    compass_->setWrapping(true);
    compass_->setRose(new QwtSimpleCompassRose(4, 2));
    update_plot_size();
    update();
}

void Compass_view::set_value(double val)
{
    if (!compass_)
        return;
    if (!is_degrees_)
        val = val * 180.0 / M_PI;
    val = val - 360.0 * std::floor(val / 360.0);
    compass_->setValue(val);
    update();
}

double Compass_view::value() const
{
    return compass_ ? compass_->value() : 0.0;
}

void Compass_view::paint(QPainter* painter)
{
    if (compass_)
        compass_->render(painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

void Compass_view::update_plot_size()
{
    if (!compass_)
        return;
    compass_->setGeometry(0, 0, static_cast<int>(width()), static_cast<int>(height()));
    update();
}

void Compass_view::update_plot_label()
{
    is_degrees_ = unit_.contains(QStringLiteral("deg"), Qt::CaseInsensitive);
}

} // namespace keldo::ext::qwt
