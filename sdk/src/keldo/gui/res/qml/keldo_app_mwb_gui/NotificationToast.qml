import QtQuick 2.15
import QtQuick.Controls 2.15
import "NotificationStyles.js" as Styles

// Shows each new notification for 30 s: the severity's square at the left,
// the text, and a close button at the right. `model` is the main window,
// whose `notifications` proxy lists the newest first.
ToolTip {
    id: toast

    property string severity: "Info"
    property var model: null
    readonly property var severityStyle: Styles.style(severity)

    timeout: 30000
    leftPadding: height + 10
    rightPadding: closeButton.width
    topPadding: 8
    width: parent ? Math.min(implicitWidth, parent.width - 400) : implicitWidth

    function showNotification(message, severityText) {
        severity = severityText
        hide()
        text = message
        show(message)
    }

    function showConnectionLost() {
        showNotification("Connection lost", "Warning")
    }

    // What a service logs is shown as it stands, never as markup, and a
    // long message is cut rather than covering the window.
    contentItem: Label {
        objectName: "toastText"
        text: toast.text
        textFormat: Text.PlainText
        color: "white"
        wrapMode: Text.Wrap
        maximumLineCount: 6
        elide: Text.ElideRight
    }

    background: Button {
        id: backgroundButton
        hoverEnabled: false
        enabled: false
        background: Rectangle { color: "#6a6a6b" }

        Rectangle {
            id: severitySquare
            objectName: "severitySquare"
            visible: toast.severity !== "Debug"
            anchors.left: parent.left
            anchors.top: parent.top
            width: parent.height
            height: parent.height
            color: toast.severityStyle.colour !== "" ? toast.severityStyle.colour : toast.palette.window
            Image {
                anchors.fill: parent
                anchors.margins: 4
                fillMode: Image.PreserveAspectFit
                sourceSize.width: 50
                sourceSize.height: 50
                source: toast.severityStyle.icon
            }
        }
    }

    ToolButton {
        id: closeButton
        objectName: "closeButton"
        parent: toast.background
        flat: true
        anchors.right: parent ? parent.right : undefined
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        width: height
        icon.source: "qrc:/img/keldo_app_mwb_gui/close_icon.svg"
        icon.width: 15
        icon.height: 15
        onClicked: toast.hide()
    }

    Connections {
        target: toast.model
        ignoreUnknownSignals: true
        function onNotification(row) {
            var list = toast.model.notifications
            var message = list.data(list.index(row, 2))
            var severityText = list.data(list.index(row, 3))
            toast.showNotification(message, severityText)
        }
    }
}
