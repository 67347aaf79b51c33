// The points of a time-series curve: a ring of the most recent samples,
// oldest first, with a bounding rectangle from the oldest time to the newest
// and from the lowest value ever added to the highest (both starting at 0).
#pragma once

#include <QPointF>
#include <QRectF>

#include <qwt_series_data.h>

#include <cstdint>
#include <vector>

namespace keldo::ext::qwt
{

class Point_buffer : public QwtSeriesData<QPointF>
{
  public:
    explicit Point_buffer(std::uint64_t capacity);
    ~Point_buffer() override;

    // Always the capacity, also before the ring is full.
    size_t size() const override;
    QPointF sample(size_t i) const override;
    QRectF boundingRect() const override;
    void setRectOfInterest(const QRectF& rect) override;

    void add(double x, double y);

  private:
    std::vector<QPointF> points_;
    std::uint64_t capacity_;
    std::uint64_t write_ = 0;
    QPointF lower_;
    QPointF upper_;
};

} // namespace keldo::ext::qwt
