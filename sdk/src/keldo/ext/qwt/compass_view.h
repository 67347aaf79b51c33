// A compass dial for Qt Quick ("CompassView" of "corvane.ext.qwt" 1.0): an
// off-screen QwtCompass kept at the item's size and painted into the item.
// Values are degrees when the unit names degrees ("deg", any case), radians
// otherwise.
#pragma once

#include <QQuickPaintedItem>
#include <QString>

#include <memory>

class QwtCompass;

namespace keldo::ext::qwt
{

class Compass_view : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QString unit READ unit WRITE set_unit NOTIFY label_changed)

  public:
    explicit Compass_view(QQuickItem* parent = nullptr);
    ~Compass_view() override;

    QString unit() const { return unit_; }
    void set_unit(const QString& unit);

    Q_INVOKABLE void init();
    Q_INVOKABLE void set_value(double val);
    // The angle the dial shows, in degrees in [0, 360); 0 before init.
    Q_INVOKABLE double value() const;

    void paint(QPainter* painter) override;

  signals:
    void label_changed();

  private slots:
    void update_plot_size();
    void update_plot_label();

  private:
    QString unit_;
    bool is_degrees_ = false;
    std::unique_ptr<QwtCompass> compass_;
};

} // namespace keldo::ext::qwt
