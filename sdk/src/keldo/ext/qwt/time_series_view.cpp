#include "keldo/ext/qwt/time_series_view.h"

#include "keldo/ext/qwt/point_buffer.h"

#include <QCoreApplication>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QWheelEvent>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_renderer.h>
#include <qwt_scale_engine.h>
#include <qwt_text.h>

namespace keldo::ext::qwt
{

Time_series_view::Time_series_view(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setFlag(ItemHasContents, true);
    setAcceptedMouseButtons(Qt::AllButtons);
    connect(this, &QQuickItem::widthChanged, this, &Time_series_view::update_plot_size);
    connect(this, &QQuickItem::heightChanged, this, &Time_series_view::update_plot_size);
    connect(this, &Time_series_view::label_changed, this, &Time_series_view::update_plot_label);
}

Time_series_view::~Time_series_view()
{
    drop_plot();
}

void Time_series_view::drop_plot()
{
    // The curve is detached from the plot before either goes.
    if (curve_)
        curve_->detach();
    curve_.reset();
    buffer_ = nullptr;
    plot_.reset();
}

void Time_series_view::set_label(const QString& label)
{
    if (label == label_)
        return;
    label_ = label;
    emit label_changed();
}

void Time_series_view::set_unit(const QString& unit)
{
    if (unit == unit_)
        return;
    unit_ = unit;
    emit label_changed();
}

void Time_series_view::set_fontsize(int fontsize)
{
    if (fontsize == fontsize_)
        return;
    fontsize_ = fontsize;
    emit label_changed();
}

void Time_series_view::init()
{
    drop_plot();
    plot_ = std::make_unique<QwtPlot>();
    plot_->setAutoReplot(false);
    plot_->setStyleSheet(QStringLiteral("background: white"));
    plot_->axisScaleEngine(QwtPlot::xBottom)->setAttribute(QwtScaleEngine::Floating, true);
    plot_->setGeometry(0, 0, static_cast<int>(width()), static_cast<int>(height()));

    curve_ = std::make_unique<QwtPlotCurve>(QString());
    curve_->setPen(QPen(Qt::red, 0, Qt::SolidLine));
    curve_->setStyle(QwtPlotCurve::Lines);
    curve_->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    buffer_ = new Point_buffer(capacity_);
    curve_->setData(buffer_);
    curve_->attach(plot_.get());

    plot_->replot();
    update();
}

void Time_series_view::add_value(double time, double val)
{
    if (curve_ && buffer_)
        buffer_->add(time, val);
    if (plot_)
    {
        plot_->replot();
        update();
    }
}

int Time_series_view::size() const
{
    return buffer_ != nullptr ? static_cast<int>(buffer_->size()) : 0;
}

QPointF Time_series_view::sample(int index) const
{
    if (buffer_ == nullptr || index < 0 || static_cast<size_t>(index) >= buffer_->size())
        return {};
    return buffer_->sample(static_cast<size_t>(index));
}

QRectF Time_series_view::bounds() const
{
    return buffer_ != nullptr ? buffer_->boundingRect() : QRectF();
}

void Time_series_view::paint(QPainter* painter)
{
    if (!plot_)
        return;
    const QSize size = boundingRect().size().toSize();
    if (size.isEmpty())
        return;
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QwtPlotRenderer renderer;
    renderer.renderTo(plot_.get(), pixmap);
    painter->drawPixmap(0, 0, pixmap);
}

void Time_series_view::update_plot_size()
{
    if (plot_)
        plot_->setGeometry(0, 0, static_cast<int>(width()), static_cast<int>(height()));
}

void Time_series_view::update_plot_label()
{
    if (!plot_)
        return;
    QFont font(QStringLiteral("Helvetica"));
    // -1 keeps the font's default size.
    if (fontsize_ > 0)
        font.setPointSize(fontsize_);
    // The label and unit are a sensor's: shown as they stand, never as markup.
    QwtText x_title(QStringLiteral("time [s]"), QwtText::PlainText);
    x_title.setFont(font);
    QwtText y_title(QStringLiteral("%1 [%2]").arg(label_, unit_), QwtText::PlainText);
    y_title.setFont(font);
    plot_->setAxisTitle(QwtPlot::xBottom, x_title);
    plot_->setAxisTitle(QwtPlot::yLeft, y_title);
    plot_->replot();
    update();
}

void Time_series_view::forward_mouse(QMouseEvent* event)
{
    if (plot_)
        QCoreApplication::postEvent(plot_.get(),
                                    new QMouseEvent(event->type(), event->localPos(), event->button(),
                                                    event->buttons(), event->modifiers()));
}

void Time_series_view::mousePressEvent(QMouseEvent* event)
{
    forward_mouse(event);
}

void Time_series_view::mouseMoveEvent(QMouseEvent* event)
{
    forward_mouse(event);
}

void Time_series_view::mouseReleaseEvent(QMouseEvent* event)
{
    forward_mouse(event);
}

void Time_series_view::mouseDoubleClickEvent(QMouseEvent* event)
{
    forward_mouse(event);
}

void Time_series_view::wheelEvent(QWheelEvent* event)
{
    if (plot_)
        QCoreApplication::postEvent(plot_.get(), new QWheelEvent(event->position(), event->globalPosition(),
                                                                 event->pixelDelta(), event->angleDelta(),
                                                                 event->buttons(), event->modifiers(),
                                                                 event->phase(), event->inverted()));
}

} // namespace keldo::ext::qwt
