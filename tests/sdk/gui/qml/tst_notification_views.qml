import QtQuick 2.15
import QtQuick.Controls.Material 2.15
import QtTest 1.15
import "../../../support/qt/PlainText.js" as PlainText

// The toast and the pop-up of the notifications over a main window that
// filters by severity ("notificationController").
Item {
    width: 900
    height: 600

    Item {
        id: other
        width: 700
        height: 500
    }

    TestCase {
        name: "NotificationViews"
        when: windowShown

        // Each test closes its pop-up before it ends: Qt Quick Controls leaks
        // the drawn images of a Popup destroyed while it is open.
        function make(file, properties) {
            var component = Qt.createComponent("qrc:/qml/keldo_app_mwb_gui/" + file)
            compare(component.status, Component.Ready, component.errorString())
            var view = createTemporaryObject(component, parent, properties)
            verify(view !== null)
            return view
        }

        function test_1_toast_shows_each_notification_and_a_lost_connection() {
            var toast = make("NotificationToast.qml", { model: notificationController })
            notificationController.addNotification("disk almost full", 2, 0)
            tryCompare(toast, "visible", true)
            compare(toast.text, "disk almost full")
            compare(toast.severity, "Warning")
            notificationController.addNotification("stopped", 3, 4)
            compare(toast.text, "(4 times) stopped")
            compare(toast.severity, "Error")
            compare(toast.timeout, 30000)
            toast.showConnectionLost()
            compare(toast.text, "Connection lost")
            compare(toast.severity, "Warning")
            toast.hide()
            tryCompare(toast, "visible", false)
        }

        function test_2_popup_counts_unread_filters_and_clears() {
            var popup = make("NotificationListPopup.qml", { controller: notificationController })
            notificationController.clearNotifications()
            compare(popup.list.total, 0)
            compare(popup.clearButton.opacity, 0)
            notificationController.addNotification("info one", 1, 0)
            notificationController.addNotification("warn one", 2, 0)
            compare(popup.hasUnread, true)

            popup.open()
            tryCompare(popup, "opened", true)
            compare(popup.hasUnread, false)
            compare(popup.list.count, 2)
            notificationController.addNotification("error one", 3, 0)
            compare(popup.hasUnread, false)
            compare(popup.list.count, 3)

            compare(popup.severityBox.displayText, "Severity level: Info")
            popup.severityBox.currentIndex = 0
            popup.severityBox.activated(0)
            tryCompare(popup.list, "count", 1)
            popup.severityBox.currentIndex = 3
            popup.severityBox.activated(3)
            tryCompare(popup.list, "count", 3)

            mouseClick(popup.clearButton)
            tryCompare(popup.list, "count", 0)
            compare(popup.list.total, 0)
            popup.close()
            notificationController.addNotification("later", 1, 0)
            compare(popup.hasUnread, true)
        }

        function test_3_popup_stands_at_the_right_edge_and_a_new_parent_closes_it() {
            var popup = make("NotificationListPopup.qml", { controller: notificationController })
            verify(String(popup.clearButton.icon.source).indexOf("image://icon_provider/symbol/") === 0)
            verify(String(popup.clearButton.icon.source).length > "image://icon_provider/symbol/".length)
            popup.open()
            tryCompare(popup, "opened", true)
            compare(popup.parent, parent)
            compare(popup.width, 350)
            compare(popup.x, parent.width - 355)
            compare(popup.y, 5)
            compare(popup.height, parent.height - 60)
            popup.parent = other
            tryCompare(popup, "visible", false)
            popup.open()
            tryCompare(popup, "opened", true)
            compare(popup.x, other.width - 355)
            compare(popup.height, other.height - 60)
            popup.close()
        }

        function test_5_messages_holding_markup_are_shown_as_they_stand() {
            var toast = make("NotificationToast.qml", { model: notificationController })
            var popup = make("NotificationListPopup.qml", { controller: notificationController })
            notificationController.clearNotifications()
            for (var i = 0; i < PlainText.texts.length; ++i) {
                var text = PlainText.texts[i]
                notificationController.addNotification(text, 2, 0)
                tryCompare(toast, "text", text)
                compare(PlainText.problems(toast, text), [], text)
            }
            toast.hide()
            popup.open()
            tryCompare(popup, "opened", true)
            tryCompare(popup.list, "count", PlainText.texts.length)
            for (var j = 0; j < PlainText.texts.length; ++j)
                compare(PlainText.problems(popup, PlainText.texts[j]), [], PlainText.texts[j])
            popup.close()
            tryCompare(popup, "visible", false)
        }

        function test_4_only_an_elided_row_ripples_and_the_selected_row_is_raised() {
            var popup = make("NotificationListPopup.qml", { controller: notificationController })
            notificationController.clearNotifications()
            notificationController.addNotification("short", 1, 0)
            notificationController.addNotification(
                "a message far too long for one line of the notification list, so that it is elided at the right edge", 1, 0)
            popup.open()
            tryCompare(popup, "opened", true)
            tryCompare(popup.list, "count", 2)
            var rows = [popup.list.itemAtIndex(0), popup.list.itemAtIndex(1)]
            var longRow = rows[0].hoverEnabled ? rows[0] : rows[1]
            var shortRow = rows[0].hoverEnabled ? rows[1] : rows[0]
            verify(longRow.hoverEnabled)
            verify(!shortRow.hoverEnabled)
            mousePress(shortRow)
            compare(shortRow.rippling, false)
            mouseRelease(shortRow)
            mousePress(longRow)
            compare(longRow.rippling, true)
            mouseRelease(longRow)
            tryCompare(longRow, "selected", true)
            compare(longRow.Material.elevation, 6)
            compare(shortRow.Material.elevation, 0)
            mouseClick(longRow)
            tryCompare(longRow, "selected", false)
            compare(longRow.Material.elevation, 0)
            popup.close()
            tryCompare(popup, "visible", false)
        }
    }
}
