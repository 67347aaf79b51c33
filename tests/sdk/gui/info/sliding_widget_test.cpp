/*
 * Checks the panel that slides a nested widget into view, by reading its animation's state,
 * direction and start and end rectangles. An update of the nested content starts the slide, during
 * which further updates are turned away; a close request plays the same animation backward, hides
 * the panel and starts the requests for new content. The fixture gives the panel its nested label
 * and size before showing the window.
 */
#include "keldo/gui/info/sliding_widget.h"

#include "support/qt/qt_test.h"

#include <QLabel>
#include <QSignalSpy>

namespace keldo::gui::info
{
namespace
{

class Sliding_widget_test : public test::qt::Qt_test
{
  protected:
    QWidget window;
    Sliding_widget* panel = new Sliding_widget(&window);
    // Declared after window and so destroyed before it. If the panel has taken the label as a
    // child, the label leaves the tree before window deletes its children.
    QLabel nested{"three new notifications"};

    void SetUp() override
    {
        window.resize(800, 400);
        panel->set_nested_widget(&nested);
        panel->resize(400, 60);
        window.show();
    }
};

TEST_F(Sliding_widget_test, slides_in_from_the_left_and_ignores_a_second_slide_in_while_it_moves)
{
    panel->on_nested_updated();
    ASSERT_EQ(panel->animation().state(), QAbstractAnimation::Running);
    EXPECT_LT(panel->animation().startValue().toRect().left(), 0);
    EXPECT_EQ(panel->animation().endValue().toRect().left(), 10);
    EXPECT_TRUE(panel->display_timer().isActive());
    const QVariant start = panel->animation().startValue();
    // A restarted animation would fall back to time 0, so the time may only stay or grow.
    const int elapsed = panel->animation().currentTime();
    // Content may not change while the panel moves; a new slide-in changes nothing.
    EXPECT_FALSE(panel->on_before_nested_updated());
    panel->on_nested_updated();
    EXPECT_EQ(panel->animation().startValue(), start);
    EXPECT_GE(panel->animation().currentTime(), elapsed);
    EXPECT_EQ(panel->animation().direction(), QAbstractAnimation::Forward);

    ASSERT_TRUE(wait_until([&] { return panel->animation().state() != QAbstractAnimation::Running; }));
    EXPECT_TRUE(panel->on_before_nested_updated());
    // Closed: it slides out, hides and then asks for new content every 100 ms.
    QSignalSpy refresh(panel, &Sliding_widget::refresh_nested);
    panel->on_close_requested();
    EXPECT_EQ(panel->animation().direction(), QAbstractAnimation::Backward);
    // Waiting for two signals shows that the request repeats.
    ASSERT_TRUE(wait_until([&] { return refresh.count() >= 2; }));
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(Sliding_widget_test, slides_in_from_the_right_in_a_right_to_left_layout)
{
    panel->setLayoutDirection(Qt::RightToLeft);
    panel->on_nested_updated();
    // The start lies beyond the panel's width of 400, yet the slide ends at the same left edge of
    // 10 as from the left.
    EXPECT_GT(panel->animation().startValue().toRect().left(), panel->width());
    EXPECT_EQ(panel->animation().endValue().toRect().left(), 10);
}

} // namespace
} // namespace keldo::gui::info
