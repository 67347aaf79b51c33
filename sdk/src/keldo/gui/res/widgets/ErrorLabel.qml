import QtQuick 2.15
import QtQuick.Controls 2.15

// The error of one property: listens to the properties model's error
// signal and shows "Invalid value "<attempted>". <message>" for its row
// until clear() at the editor's next edit.
Label {
    id: label

    property var errorSource: null
    property string propertyId: ""
    // 0 none, 1 shown.
    property int errorState: 0

    function clear() {
        errorState = 0
        text = ""
    }

    visible: errorState === 1
    color: "red"
    font.pixelSize: 15 * 0.8
    elide: Text.ElideRight
    maximumLineCount: 1
    wrapMode: Text.NoWrap

    Connections {
        target: label.errorSource
        ignoreUnknownSignals: true
        function onError(propertyID, collectionIndex, errorMessage, attemptedValue, name) {
            if (propertyID !== label.propertyId)
                return
            label.text = "Invalid value \"" + attemptedValue + "\". " + errorMessage
            label.errorState = 1
        }
    }
}
