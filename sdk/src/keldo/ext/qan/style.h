// The looks that node, edge and group items read: one style object may be
// shared by many items; items follow its changes.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

namespace qan
{

// Common base of the styles: a name and the one signal that covers every look value. Code that
// only needs to know that something changed can connect to styleModified() without knowing the
// concrete style. The base never sends it itself; the setters of the derived classes do.
class Style : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ getName WRITE setName NOTIFY nameChanged)

  public:
    // A parent, when given, owns the style and deletes it in the usual QObject way; without one
    // the creator has to.
    explicit Style(QString name = {}, QObject* parent = nullptr);

    QString getName() const { return name_; }
    void setName(const QString& name);

  signals:
    // Sent on its own, without styleModified().
    void nameChanged();
    // Any of the style's values changed.
    void styleModified();

  private:
    QString name_;
};

// The look of a node: shadow, border, background and font. Each value has a getter, a setter and a
// change signal, and a new value needs all three plus a property, with its setter going through
// assign() in the source file so that styleModified() is sent too.
class NodeStyle : public Style
{
    Q_OBJECT
    Q_PROPERTY(QColor shadowColor READ getShadowColor WRITE setShadowColor NOTIFY shadowColorChanged)
    Q_PROPERTY(qreal shadowRadius READ getShadowRadius WRITE setShadowRadius NOTIFY shadowRadiusChanged)
    Q_PROPERTY(qreal borderWidth READ getBorderWidth WRITE setBorderWidth NOTIFY borderWidthChanged)
    Q_PROPERTY(QColor borderColor READ getBorderColor WRITE setBorderColor NOTIFY borderColorChanged)
    Q_PROPERTY(QColor backColor READ getBackColor WRITE setBackColor NOTIFY backColorChanged)
    Q_PROPERTY(qreal backOpacity READ getBackOpacity WRITE setBackOpacity NOTIFY backOpacityChanged)
    Q_PROPERTY(qreal backRadius READ getBackRadius WRITE setBackRadius NOTIFY backRadiusChanged)
    Q_PROPERTY(QFont font READ getFont WRITE setFont NOTIFY fontChanged)

  public:
    explicit NodeStyle(QString name = {}, QObject* parent = nullptr);

    QColor getShadowColor() const { return shadow_color_; }
    // Like the other setters, does nothing when the value equals the present one.
    void setShadowColor(const QColor& value);
    qreal getShadowRadius() const { return shadow_radius_; }
    void setShadowRadius(qreal value);
    qreal getBorderWidth() const { return border_width_; }
    void setBorderWidth(qreal value);
    QColor getBorderColor() const { return border_color_; }
    void setBorderColor(const QColor& value);
    QColor getBackColor() const { return back_color_; }
    void setBackColor(const QColor& value);
    // Kept apart from the background colour: setting one leaves the other unchanged, including any
    // alpha the colour has.
    qreal getBackOpacity() const { return back_opacity_; }
    void setBackOpacity(qreal value);
    qreal getBackRadius() const { return back_radius_; }
    void setBackRadius(qreal value);
    QFont getFont() const { return font_; }
    void setFont(const QFont& value);

  signals:
    void shadowColorChanged();
    void shadowRadiusChanged();
    void borderWidthChanged();
    void borderColorChanged();
    void backColorChanged();
    void backOpacityChanged();
    void backRadiusChanged();
    void fontChanged();

  private:
    // Black at alpha 127 of 255, about half transparent.
    QColor shadow_color_{0, 0, 0, 127};
    qreal shadow_radius_ = 3.0;
    qreal border_width_ = 1.0;
    QColor border_color_{Qt::black};
    QColor back_color_{Qt::white};
    // On a scale where 1.0 is opaque, so the default background lets a little show through.
    qreal back_opacity_ = 0.8;
    qreal back_radius_ = 4.0;
    // Default-constructed, so it starts as the application's default font at the time the style is
    // made.
    QFont font_;
};

// The look of an edge: its line and the size of its arrow. Colour and width are independent of the
// arrow size, so widening the line does not enlarge the arrow by itself.
class EdgeStyle : public Style
{
    Q_OBJECT
    Q_PROPERTY(QColor lineColor READ getLineColor WRITE setLineColor NOTIFY lineColorChanged)
    Q_PROPERTY(qreal lineWidth READ getLineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    Q_PROPERTY(qreal arrowSize READ getArrowSize WRITE setArrowSize NOTIFY arrowSizeChanged)

  public:
    explicit EdgeStyle(QString name = {}, QObject* parent = nullptr);

    QColor getLineColor() const { return line_color_; }
    void setLineColor(const QColor& value);
    qreal getLineWidth() const { return line_width_; }
    void setLineWidth(qreal value);
    qreal getArrowSize() const { return arrow_size_; }
    void setArrowSize(qreal value);

  signals:
    void lineColorChanged();
    void lineWidthChanged();
    void arrowSizeChanged();

  private:
    QColor line_color_{Qt::black};
    // Twice the default border width of nodes and groups.
    qreal line_width_ = 2.0;
    qreal arrow_size_ = 10.0;
};

// The look of a group. It repeats some of NodeStyle's value names but shares no storage or signals
// with it; the common base is Style alone, so code handling both has to treat these values
// separately.
class GroupStyle : public Style
{
    Q_OBJECT
    Q_PROPERTY(QColor borderColor READ getBorderColor WRITE setBorderColor NOTIFY borderColorChanged)
    Q_PROPERTY(qreal borderWidth READ getBorderWidth WRITE setBorderWidth NOTIFY borderWidthChanged)
    Q_PROPERTY(QColor backColor READ getBackColor WRITE setBackColor NOTIFY backColorChanged)
    Q_PROPERTY(qreal backRadius READ getBackRadius WRITE setBackRadius NOTIFY backRadiusChanged)

  public:
    explicit GroupStyle(QString name = {}, QObject* parent = nullptr);

    QColor getBorderColor() const { return border_color_; }
    void setBorderColor(const QColor& value);
    qreal getBorderWidth() const { return border_width_; }
    void setBorderWidth(qreal value);
    QColor getBackColor() const { return back_color_; }
    void setBackColor(const QColor& value);
    qreal getBackRadius() const { return back_radius_; }
    void setBackRadius(qreal value);

  signals:
    void borderColorChanged();
    void borderWidthChanged();
    void backColorChanged();
    void backRadiusChanged();

  private:
    QColor border_color_{Qt::black};
    qreal border_width_ = 1.0;
    // Fully transparent, so by default a group has only its border to show; nodes start with white
    // instead.
    QColor back_color_{Qt::transparent};
    // Slightly rounder than the 4.0 of a node.
    qreal back_radius_ = 6.0;
};

} // namespace qan
