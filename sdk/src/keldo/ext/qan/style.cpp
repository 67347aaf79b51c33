/*
 * Implements the setters of the three styles. Nearly all go through assign(), which ignores an
 * equal value and otherwise stores it, then sends the value's own signal followed by
 * styleModified(). An item can thus listen to one value or to the whole style.
 */
#include "keldo/ext/qan/style.h"

#include <utility>

namespace qan
{

namespace
{

// Stores the value and tells both signals when it differs.
template <typename Object, typename T, typename Signal>
void assign(Object* object, T& field, const T& value, Signal changed)
{
    // Setting an equal value is silent, which also stops two properties bound to each other from
    // signalling for ever.
    if (field == value)
        return;
    // Stored before the signals go out, so a handler that calls the getter reads the new value.
    field = value;
    emit(object->*changed)();
    emit object->styleModified();
}

} // namespace

Style::Style(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

// Does not send styleModified(): a rename leaves the look as it is, so items need not redraw.
void Style::setName(const QString& name)
{
    if (name_ == name)
        return;
    name_ = name;
    emit nameChanged();
}

NodeStyle::NodeStyle(QString name, QObject* parent) : Style(std::move(name), parent) {}

void NodeStyle::setShadowColor(const QColor& value)
{
    assign(this, shadow_color_, value, &NodeStyle::shadowColorChanged);
}
// Numbers are stored as given, without a range check; this holds for the widths, radii, sizes and
// opacity of all three styles.
void NodeStyle::setShadowRadius(qreal value)
{
    assign(this, shadow_radius_, value, &NodeStyle::shadowRadiusChanged);
}
void NodeStyle::setBorderWidth(qreal value)
{
    assign(this, border_width_, value, &NodeStyle::borderWidthChanged);
}
void NodeStyle::setBorderColor(const QColor& value)
{
    assign(this, border_color_, value, &NodeStyle::borderColorChanged);
}
void NodeStyle::setBackColor(const QColor& value)
{
    assign(this, back_color_, value, &NodeStyle::backColorChanged);
}
void NodeStyle::setBackOpacity(qreal value)
{
    assign(this, back_opacity_, value, &NodeStyle::backOpacityChanged);
}
void NodeStyle::setBackRadius(qreal value)
{
    assign(this, back_radius_, value, &NodeStyle::backRadiusChanged);
}
void NodeStyle::setFont(const QFont& value)
{
    assign(this, font_, value, &NodeStyle::fontChanged);
}

// The signal passed to assign() must belong to the value being set, as the compiler accepts any
// signal of the class with the same form.
EdgeStyle::EdgeStyle(QString name, QObject* parent) : Style(std::move(name), parent) {}

void EdgeStyle::setLineColor(const QColor& value)
{
    assign(this, line_color_, value, &EdgeStyle::lineColorChanged);
}
void EdgeStyle::setLineWidth(qreal value)
{
    assign(this, line_width_, value, &EdgeStyle::lineWidthChanged);
}
void EdgeStyle::setArrowSize(qreal value)
{
    assign(this, arrow_size_, value, &EdgeStyle::arrowSizeChanged);
}

GroupStyle::GroupStyle(QString name, QObject* parent) : Style(std::move(name), parent) {}

void GroupStyle::setBorderColor(const QColor& value)
{
    assign(this, border_color_, value, &GroupStyle::borderColorChanged);
}
void GroupStyle::setBorderWidth(qreal value)
{
    assign(this, border_width_, value, &GroupStyle::borderWidthChanged);
}
void GroupStyle::setBackColor(const QColor& value)
{
    assign(this, back_color_, value, &GroupStyle::backColorChanged);
}
void GroupStyle::setBackRadius(qreal value)
{
    assign(this, back_radius_, value, &GroupStyle::backRadiusChanged);
}

} // namespace qan
