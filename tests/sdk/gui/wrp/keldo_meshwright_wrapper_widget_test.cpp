/*
 * Drives the frame widget through its setters and reads the result back from its labels,
 * disconnect button, layout and severity filter. Hovering is simulated with Enter and Leave events
 * sent straight to the button, so the mouse position plays no part. Each test starts with a fresh
 * frame from the fixture, and within a test the order of the status changes matters.
 */
#include "keldo/gui/wrp/keldo_meshwright_wrapper_widget.h"

#include "keldo/gui/mdl/notification_model.h"
#include "keldo/gui/util/hovered_button.h"
#include "support/qt/qt_test.h"

#include <QEvent>
#include <QPointer>

namespace keldo::gui::wrp
{
namespace
{

using sys::Connection_status;

class Frame_test : public test::qt::Qt_test
{
  protected:
    Keldo_meshwright_wrapper_widget frame;

    void enter()
    {
        QEvent event(QEvent::Enter);
        // sendEvent() delivers before it returns, so the texts can be checked at once. It also
        // reaches a hidden button, which the hover check after disconnecting relies on.
        QCoreApplication::sendEvent(frame.disconnect_button(), &event);
    }

    void leave()
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(frame.disconnect_button(), &event);
    }

    void expect_texts(const char* left, const char* right)
    {
        EXPECT_EQ(frame.left_label()->text(), left);
        EXPECT_EQ(frame.right_label()->text(), right);
    }
};

TEST_F(Frame_test, hovering_the_disconnect_button_asks_and_leaving_restores_the_texts)
{
    frame.show();
    frame.set_connection_status("lab-host", "Connected", Connection_status::Connected);
    ASSERT_FALSE(frame.disconnect_button()->isHidden());
    enter();
    expect_texts("Disconnect?", "");
    leave();
    expect_texts("lab-host", "Connected");

    // Lost keeps the button as it was; texts follow.
    frame.set_connection_status("lab-host", "Lost", Connection_status::Lost);
    EXPECT_FALSE(frame.disconnect_button()->isHidden());
    EXPECT_TRUE(frame.disconnect_button()->isEnabled());

    // Disconnected hides the button, and hovering it changes nothing.
    frame.set_connection_status("", "Disconnected", Connection_status::Disconnected);
    EXPECT_TRUE(frame.disconnect_button()->isHidden());
    // Lost came with a visible button before and comes with a hidden one here: it must leave the
    // button as the previous status set it.
    frame.set_connection_status("", "Not connected", Connection_status::Lost);
    EXPECT_TRUE(frame.disconnect_button()->isHidden());
    enter();
    expect_texts("", "Not connected");
    leave();
    expect_texts("", "Not connected");
}

TEST_F(Frame_test, a_second_content_widget_replaces_the_first_and_the_status_bar_stays_last)
{
    // The QPointer turns null when the widget is deleted, which shows that the frame has disposed
    // of the replaced content.
    QPointer<QWidget> first = new QWidget;
    frame.set_content_widget(first);
    auto* second = new QWidget;
    frame.set_content_widget(second);
    // Gives a deferred deletion its turn before the check.
    process_events();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(frame.content_widget(), second);
    auto* layout = frame.central_layout();
    ASSERT_GE(layout->count(), 2);
    EXPECT_EQ(layout->itemAt(layout->count() - 1)->widget(), frame.status_bar());
    EXPECT_NE(layout->indexOf(second), -1);
}

TEST_F(Frame_test, notifications_reach_the_frame_through_its_severity_filter)
{
    auto model = std::make_shared<mdl::Notification_model>();
    frame.set_notification_model(model);
    // Passing null is expected to change nothing: the filter must still have the first model as
    // its source below.
    frame.set_notification_model(nullptr);
    mdl::Notification_model::Log_message message;
    message.set_message("shown");
    model->add_notification(message);
    message.set_severity(mdl::Notification_model::Log_message::SEV_DEBUG);
    message.set_message("filtered");
    model->add_notification(message);
    EXPECT_EQ(frame.severity_filter()->sourceModel(), model.get());
    // The model was given two messages; the one with SEV_DEBUG is held back, and the one with the
    // default severity passes.
    EXPECT_EQ(frame.severity_filter()->rowCount(), 1);
    frame.add_notification_button();
    EXPECT_EQ(frame.notification_button()->parentWidget(), frame.status_bar());
}

} // namespace
} // namespace keldo::gui::wrp
