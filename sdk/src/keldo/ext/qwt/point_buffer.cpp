#include "keldo/ext/qwt/point_buffer.h"

#include <algorithm>
#include <stdexcept>

namespace keldo::ext::qwt
{

Point_buffer::Point_buffer(std::uint64_t capacity) : capacity_(capacity)
{
    // A ring without room would divide by zero on every add.
    if (capacity_ == 0)
        throw std::invalid_argument("Point_buffer: capacity must not be 0");
    points_.assign(static_cast<std::size_t>(capacity_), QPointF(0.0, 0.0));
}

Point_buffer::~Point_buffer() = default;

size_t Point_buffer::size() const
{
    return static_cast<size_t>(capacity_);
}

QPointF Point_buffer::sample(size_t i) const
{
    return points_[static_cast<std::size_t>((i + write_) % capacity_)];
}

QRectF Point_buffer::boundingRect() const
{
    return QRectF(lower_, upper_);
}

void Point_buffer::setRectOfInterest(const QRectF&) {}

void Point_buffer::add(double x, double y)
{
    points_[static_cast<std::size_t>(write_)] = QPointF(x, y);
    write_ = (write_ + 1) % capacity_;
    lower_.setX(points_[static_cast<std::size_t>(write_)].x());
    upper_.setX(x);
    lower_.setY(std::min(lower_.y(), y));
    upper_.setY(std::max(upper_.y(), y));
}

} // namespace keldo::ext::qwt
