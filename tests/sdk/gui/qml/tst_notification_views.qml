import QtQuick 2.15
import QtTest 1.15

// The toast and the pop-up of the notifications over a main window that
// filters by severity ("notificationController").
Item {
    width: 900
    height: 600

    TestCase {
        name: "NotificationViews"
        when: windowShown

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
    }
}
