// A panel that slides a nested widget in from the side, keeps it for ten
// seconds, slides it out again and then keeps asking its owner for new
// content (refresh_nested) every 100 ms.
#pragma once

#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

namespace keldo::gui::info
{

class Sliding_widget : public QWidget
{
    Q_OBJECT

  public:
    explicit Sliding_widget(QWidget* parent = nullptr);

    // The content that slides; not owned.
    void set_nested_widget(QWidget* nested);
    QWidget* nested_widget() const { return nested_; }
    const QPropertyAnimation& animation() const { return animation_; }
    const QTimer& display_timer() const { return display_timer_; }
    const QTimer& refresh_timer() const { return refresh_timer_; }

  signals:
    void refresh_nested();

  public slots:
    // True when the owner may change the nested content now.
    bool on_before_nested_updated();
    // Slides the panel in.
    void on_nested_updated();
    // Slides the panel out at once.
    void on_close_requested();
    void on_timer_finished();
    void on_refresh_timer_finished();
    void on_animation_finished();

  private:
    void slide_out();

    QWidget* nested_ = nullptr;
    QLabel* spacer_;
    QLabel* accent_bar_;
    QPropertyAnimation animation_;
    QTimer display_timer_;
    QTimer refresh_timer_;
};

} // namespace keldo::gui::info
