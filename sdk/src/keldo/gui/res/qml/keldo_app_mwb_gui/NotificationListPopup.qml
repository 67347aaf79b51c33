import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Controls.Material.impl 2.15
import QtQuick.Layouts 1.15
import "qrc:/fonts/MaterialSymbolic.js" as FontUtil
import "NotificationStyles.js" as Styles

// The latest notifications, newest first, with a severity filter and
// "Clear". `controller` is the main window ("main_controller"): its
// `notifications` proxy, `setMinimumSeverityLevel` and `clearNotifications`.
// It stands at the right edge of its parent (the main window's content):
// 350 wide, 5 from the top and the right, the parent's height less 60; a new
// parent closes it.
Popup {
    id: popup

    property var controller: typeof main_controller !== "undefined" ? main_controller : null
    readonly property var notifications: controller ? controller.notifications : null
    property int readCount: 0
    readonly property bool hasUnread: list.total > readCount
    readonly property alias list: list
    readonly property alias severityBox: severityBox
    readonly property alias clearButton: clearButton

    padding: 6
    rightPadding: 0
    width: 350
    height: parent ? parent.height - 60 : 0
    x: parent ? parent.width - width - 5 : 0
    y: 5

    onOpened: readCount = list.total
    onParentChanged: close()

    ColumnLayout {
        anchors.fill: parent
        spacing: 6

        RowLayout {
            Label {
                text: "Notifications"
                font.bold: true
            }
            Rectangle {
                objectName: "unreadDot"
                visible: popup.hasUnread
                width: 8
                height: 8
                radius: 4
                color: "#1cb8e8"
            }
        }

        Label {
            objectName: "emptyText"
            visible: list.total === 0
            text: "No notifications."
        }

        ListView {
            id: list

            // The rows of the proxy, also while the view shows none.
            readonly property int total: popup.notifications ? popup.notifications.rowCount() + revision * 0 : 0
            property int revision: 0

            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: popup.visible ? popup.notifications : null
            onTotalChanged: if (popup.visible) popup.readCount = total

            ScrollBar.vertical: ScrollBar {
                width: 6
                policy: ScrollBar.AlwaysOn
                visible: list.contentHeight > list.height
            }

            remove: Transition {
                ParallelAnimation {
                    NumberAnimation { property: "opacity"; to: 0; duration: 100 }
                    NumberAnimation { property: "x"; to: 100; duration: 100 }
                }
            }

            delegate: ItemDelegate {
                id: row
                objectName: "notificationRow"
                readonly property var rowStyle: Styles.style(model.severity)
                readonly property bool selected: ListView.isCurrentItem && list.selectionActive
                // Only a message that does not fit ripples, when pressed or hovered.
                readonly property bool rippling: messageText.truncated && (row.down || row.hovered)
                width: list.width - 6
                hoverEnabled: messageText.truncated
                z: selected ? 1 : 0
                Material.elevation: selected ? 6 : 0

                background: Rectangle {
                    implicitHeight: 40
                    color: row.selected ? row.Material.dialogColor : "transparent"
                    layer.enabled: row.selected
                    layer.effect: ElevationEffect { elevation: row.Material.elevation }

                    Ripple {
                        width: parent.width
                        height: parent.height
                        clip: visible
                        pressed: row.pressed && messageText.truncated
                        anchor: row
                        active: row.rippling
                        color: row.Material.rippleColor
                    }
                }
                onClicked: {
                    if (selected) {
                        list.selectionActive = false
                    } else {
                        list.currentIndex = index
                        list.selectionActive = true
                        list.positionViewAtIndex(index, ListView.Beginning)
                    }
                }

                Rectangle {
                    visible: row.selected
                    width: 3
                    height: parent.height
                    color: row.rowStyle.colour !== "" ? row.rowStyle.colour : popup.palette.highlight
                }

                contentItem: RowLayout {
                    Image {
                        visible: model.severity !== "Debug"
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        sourceSize.width: 36
                        sourceSize.height: 36
                        source: row.rowStyle.icon
                    }
                    Label {
                        id: messageText
                        Layout.fillWidth: true
                        text: model.message
                        // What a service logs is shown as it stands, never as markup.
                        textFormat: Text.PlainText
                        font.pixelSize: row.selected ? 12 : 10
                        wrapMode: row.selected ? Text.WordWrap : Text.NoWrap
                        maximumLineCount: row.selected ? 20 : 1
                        elide: Text.ElideRight
                    }
                    Label {
                        visible: model.multiplicity > 0
                        text: "(%1)".arg(model.multiplicity)
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                    }
                }
            }
            property bool selectionActive: false
        }

        RowLayout {
            Layout.fillWidth: true
            ComboBox {
                id: severityBox
                model: ["Error", "Warning", "Info", "Debug"]
                currentIndex: 2
                displayText: "Severity level: " + currentText
                font.pixelSize: 10
                onActivated: if (popup.controller) popup.controller.setMinimumSeverityLevel(currentText)
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                id: clearButton
                text: "Clear"
                icon.source: FontUtil.getUrl(FontUtil.NotificationClearAll)
                opacity: list.total === 0 ? 0 : 1
                onClicked: if (popup.controller) popup.controller.clearNotifications()
            }
        }
    }

    Connections {
        target: popup.notifications
        ignoreUnknownSignals: true
        function onRowsInserted() { list.revision++ }
        function onRowsRemoved() { list.revision++ }
        function onModelReset() { list.revision++ }
        function onLayoutChanged() { list.revision++ }
    }
}
