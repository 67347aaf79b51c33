import QtQuick 2.15
import QtQuick.Controls 2.15

// The scene builder's page until it is built; path is the loaded file.
Page {
    property string path: ""
    Label {
        anchors.centerIn: parent
        text: "The scene builder is not built yet."
    }
}
