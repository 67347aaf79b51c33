import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import Keldo 1.0
import QtQuick.Controls.impl 2.15
import "qrc:/fonts/MaterialSymbolic.js" as FontUtil

// The bottom-right row of a window: connected system, the user's buttons,
// controls, notifications and disconnection.
Row {
    id: toolbar
    property var model: null
    property var notificationPopup: null
    default property alias extraButtons: extra.data
    readonly property bool connected: model ? model.isConnected : false
    readonly property bool lost: model ? model.connectionStatus === MainController.Lost : false
    readonly property alias systemButton: systemButton
    readonly property alias disconnectButton: disconnectButton
    readonly property alias controlsButton: controlsButton
    readonly property alias notificationsButton: notificationsButton

    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.margins: 3
    spacing: 3
    height: 50

    Button {
        id: systemButton
        objectName: "systemButton"
        visible: toolbar.connected
        height: parent.height
        highlighted: systemPopup.opened
        font.pixelSize: 12
        font.capitalization: Font.MixedCase
        text: toolbar.model ? toolbar.model.systemName : ""
        icon.source: toolbar.model && toolbar.model.currentSystem && toolbar.model.currentSystem.get("guid") !== ""
                     ? "image://discovered_system/" + toolbar.model.currentSystem.get("guid") : ""
        icon.color: "transparent"
        // The name the system announces: as it stands, never as markup.
        contentItem: Row {
            spacing: systemButton.spacing
            Image {
                anchors.verticalCenter: parent.verticalCenter
                visible: source.toString() !== ""
                source: systemButton.icon.source
                sourceSize.width: systemButton.icon.width
                sourceSize.height: systemButton.icon.height
            }
            Label {
                objectName: "systemName"
                anchors.verticalCenter: parent.verticalCenter
                text: systemButton.text
                textFormat: Text.PlainText
                font: systemButton.font
            }
        }
        onClicked: systemPopup.open()
        Popup {
            id: systemPopup
            y: -height
            padding: 4
            Column {
                Button {
                    flat: true
                    text: "Stream Viewer"
                    icon.source: FontUtil.getUrl(FontUtil.Rss)
                    onClicked: { toolbar.model.showView("presentation"); systemPopup.close() }
                }
                Button {
                    flat: true
                    text: "Configuration"
                    icon.source: "qrc:/img/keldo_app_mwb_gui/configuration_icon.svg"
                    onClicked: { toolbar.model.configuration_view_requested(); systemPopup.close() }
                }
            }
        }
    }
    Row {
        id: extra
        spacing: 3
        height: parent.height
    }
    AppActionButton {
        id: controlsButton
        visible: toolbar.connected
        height: parent.height
        text: "Controls"
        icon.source: FontUtil.getUrl(FontUtil.HammerScrewdriver)
        onClicked: toolbar.model.showView("rpcTargetsDialog")
    }
    AppActionButton {
        id: notificationsButton
        height: parent.height
        text: "Notifications"
        highlighted: toolbar.notificationPopup ? toolbar.notificationPopup.visible : false
        icon.source: "qrc:/img/keldo_app_mwb_gui/notification_icon.svg"
        onClicked: if (toolbar.notificationPopup) toolbar.notificationPopup.open()
        Rectangle {
            visible: toolbar.notificationPopup ? toolbar.notificationPopup.hasUnread : false
            width: 12; height: 12; radius: 6
            color: Material.accent
            anchors.top: parent.top; anchors.right: parent.right; anchors.margins: 6
        }
    }
    Button {
        id: disconnectButton
        objectName: "disconnectButton"
        visible: toolbar.model ? toolbar.model.connectionStatus !== MainController.Disconnected : false
        enabled: toolbar.model ? toolbar.model.connectionStatus !== MainController.Disconnecting : false
        highlighted: true
        height: parent.height
        text: "Disconnect" + (toolbar.lost ? " - connection lost" : "")
        icon.source: "qrc:/img/keldo_app_mwb_gui/disconnect_button.svg"
        // The style's icon beside the text drawn as plain text.
        contentItem: Row {
            spacing: disconnectButton.spacing
            IconImage {
                anchors.verticalCenter: parent.verticalCenter
                source: disconnectButton.icon.source
                sourceSize.width: disconnectButton.icon.width
                sourceSize.height: disconnectButton.icon.height
                color: disconnectButton.icon.color
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: disconnectButton.text
                textFormat: Text.PlainText
                font: disconnectButton.font
                color: disconnectButton.Material.foreground
            }
        }
        onClicked: toolbar.model.disconnect()
        Rectangle {
            visible: toolbar.lost
            width: 12; height: 12; radius: 6
            color: "red"
            anchors.top: parent.top; anchors.right: parent.right; anchors.margins: 6
        }
    }
}
