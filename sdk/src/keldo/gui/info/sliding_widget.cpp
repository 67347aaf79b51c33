/*
 * Runs a cycle of sliding in, waiting and sliding out with one geometry animation and two timers.
 * The owner asks on_before_nested_updated, changes the content and calls on_nested_updated, which
 * starts the animation and the display timer. The timer, or a close request, plays the same
 * animation backward; its end hides the panel and starts the refresh timer, which emits
 * refresh_nested until an update or another slide stops it.
 */
#include "keldo/gui/info/sliding_widget.h"

#include "keldo/gui/util/qt_boundary.h"

#include <QHBoxLayout>

namespace keldo::gui::info
{

Sliding_widget::Sliding_widget(QWidget* parent)
    : QWidget(parent), spacer_(new QLabel(this)), accent_bar_(new QLabel(this)), animation_(this, "geometry")
{
    setVisible(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    spacer_->setMargin(0);
    spacer_->setStyleSheet(QStringLiteral("QLabel { background-color: transparent; color : transparent; }"));
    spacer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    accent_bar_->setMargin(0);
    accent_bar_->setStyleSheet(QStringLiteral("QLabel { background-color: #1cb8e8; color : #1cb8e8; }"));
    accent_bar_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    accent_bar_->setMinimumWidth(4);
    accent_bar_->setMaximumWidth(4);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(accent_bar_);
    layout->addWidget(spacer_);
    animation_.setDuration(250);
    connect(&display_timer_, &QTimer::timeout, this, &Sliding_widget::on_timer_finished);
    connect(&refresh_timer_, &QTimer::timeout, this, &Sliding_widget::on_refresh_timer_finished);
    connect(&animation_, &QPropertyAnimation::finished, this, &Sliding_widget::on_animation_finished);
}

void Sliding_widget::set_nested_widget(QWidget* nested)
{
    // Only takes the old widget out of the layout; it is neither deleted nor hidden here.
    if (nested_ != nullptr)
        layout()->removeWidget(nested_);
    nested_ = nested;
    // Index 1 lies between the accent bar (0) and the spacer, which moves on to 2.
    if (nested_ != nullptr)
        static_cast<QHBoxLayout*>(layout())->insertWidget(1, nested_);
}

bool Sliding_widget::on_before_nested_updated()
{
    return util::guarded("Sliding_widget::on_before_nested_updated", false,
                         [&]
                         {
                             // Stopped even when the answer is false; on_animation_finished then
                             // starts a shorter wait, so a panel that is sliding in does not stay
                             // for good.
                             display_timer_.stop();
                             if (animation_.state() == QAbstractAnimation::Running)
                                 return false;
                             refresh_timer_.stop();
                             return true;
                         });
}

void Sliding_widget::on_nested_updated()
{
    util::guarded("Sliding_widget::on_nested_updated",
                  [&]
                  {
                      if (nested_ == nullptr || animation_.state() == QAbstractAnimation::Running)
                          return;
                      // Holds back painting, so that show() does not draw the panel at its old
                      // place before the animation has set the start position.
                      setUpdatesEnabled(false);
                      show();
                      animation_.stop();
                      // The start position is computed from the nested widget's width, so its size
                      // has to fit the new content first.
                      nested_->adjustSize();
                      ensurePolished();
                      QRect end = geometry();
                      end.moveLeft(10);
                      QRect start = geometry();
                      // Starts outside the visible side: a nested widget 300 wide starts at left
                      // -330, or, right to left in a panel 400 wide, at 730. Only the left edge
                      // differs from the end rectangle.
                      if (layoutDirection() == Qt::RightToLeft)
                          start.moveLeft(width() + nested_->width() + 30);
                      else
                          start.moveLeft(-nested_->width() - 30);
                      display_timer_.stop();
                      refresh_timer_.stop();
                      animation_.setDirection(QAbstractAnimation::Forward);
                      animation_.setStartValue(start);
                      animation_.setEndValue(end);
                      animation_.start();
                      // Counted from the start of the slide, so the 250 ms of the animation are
                      // part of the ten seconds.
                      display_timer_.start(10000);
                      setUpdatesEnabled(true);
                  });
}

void Sliding_widget::slide_out()
{
    display_timer_.stop();
    refresh_timer_.stop();
    animation_.setDirection(QAbstractAnimation::Backward);
    // A running animation turns round where it is after the change of direction; a stopped one has
    // to be started and then plays from its end to its start.
    if (animation_.state() != QAbstractAnimation::Running)
        animation_.start();
}

void Sliding_widget::on_close_requested()
{
    util::guarded("Sliding_widget::on_close_requested", [&] { slide_out(); });
}

void Sliding_widget::on_timer_finished()
{
    util::guarded("Sliding_widget::on_timer_finished", [&] { slide_out(); });
}

void Sliding_widget::on_refresh_timer_finished()
{
    util::guarded("Sliding_widget::on_refresh_timer_finished", [&] { emit refresh_nested(); });
}

void Sliding_widget::on_animation_finished()
{
    util::guarded("Sliding_widget::on_animation_finished",
                  [&]
                  {
                      // The direction tells which slide has ended. After a slide in, the display
                      // timer normally still runs; if on_before_nested_updated stopped it on the
                      // way, one more second is given before the slide out.
                      if (animation_.direction() == QAbstractAnimation::Backward)
                      {
                          hide();
                          refresh_timer_.start(100);
                      }
                      else if (!display_timer_.isActive())
                          display_timer_.start(1000);
                  });
}

} // namespace keldo::gui::info
