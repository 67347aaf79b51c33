import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15

// The stream viewer's window until the viewer is built.
Window {
    width: 800
    height: 600
    title: "Stream Viewer"
    color: "#2a3336"
    Label {
        anchors.centerIn: parent
        color: "white"
        text: "The stream viewer is not built yet."
    }
}
