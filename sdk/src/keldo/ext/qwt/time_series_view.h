// A plot of the most recent samples of one value over time for Qt Quick
// ("TimeSeriesView" of "corvane.ext.qwt" 1.0): an off-screen QwtPlot with one
// red curve over a ring of 250 points, kept at the item's size and painted
// into the item.
#pragma once

#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>

class QwtPlot;
class QwtPlotCurve;

namespace keldo::ext::qwt
{

class Point_buffer;

class Time_series_view : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label WRITE set_label NOTIFY label_changed)
    Q_PROPERTY(QString unit READ unit WRITE set_unit NOTIFY label_changed)
    Q_PROPERTY(int fontsize READ fontsize WRITE set_fontsize NOTIFY label_changed)

  public:
    explicit Time_series_view(QQuickItem* parent = nullptr);
    ~Time_series_view() override;

    QString label() const { return label_; }
    void set_label(const QString& label);
    QString unit() const { return unit_; }
    void set_unit(const QString& unit);
    int fontsize() const { return fontsize_; }
    void set_fontsize(int fontsize);

    Q_INVOKABLE void init();
    Q_INVOKABLE void add_value(double time, double val);
    // What the curve holds: its point count, a point (oldest first) and the
    // bounding rectangle; 0 and empty before init.
    Q_INVOKABLE int size() const;
    Q_INVOKABLE QPointF sample(int index) const;
    Q_INVOKABLE QRectF bounds() const;
    // The off-screen plot; null before init.
    const QwtPlot* plot() const { return plot_.get(); }

    void paint(QPainter* painter) override;

  signals:
    void label_changed();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private slots:
    void update_plot_size();
    void update_plot_label();

  private:
    void forward_mouse(QMouseEvent* event);
    void drop_plot();

    QString label_;
    QString unit_;
    int fontsize_ = -1;
    std::unique_ptr<QwtPlot> plot_;
    std::unique_ptr<QwtPlotCurve> curve_;
    // Owned by the curve.
    Point_buffer* buffer_ = nullptr;
    std::uint64_t capacity_ = 250;
};

} // namespace keldo::ext::qwt
