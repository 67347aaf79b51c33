import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls" as Controls

// The results of an RPC call: the keys of the results map at the left and
// the selected key's values, one per line, at the right.
Dialog {
    id: dialog

    property var results: null
    readonly property var keys: results ? Object.keys(results).filter(function(k) {
        return typeof results[k] !== "function" }) : []
    readonly property alias text: area.text
    readonly property alias keyList: keyList

    function showResults(map) {
        area.text = ""
        results = map
        open()
        keyList.currentIndex = keys.length > 0 ? 0 : -1
        showKey(keyList.currentIndex)
    }
    function showKey(i) {
        if (i < 0 || i >= keys.length)
            return
        var value = results[keys[i]]
        area.text = Array.isArray(value) || (value && value.length !== undefined && typeof value !== "string")
                    ? Array.prototype.join.call(value, "\n") : String(value)
    }

    title: "Results"
    modal: true
    height: 400
    standardButtons: Dialog.Close

    SplitView {
        anchors.fill: parent
        ListView {
            id: keyList
            SplitView.preferredWidth: 250
            model: dialog.keys
            clip: true
            delegate: ItemDelegate {
                width: keyList.width
                text: modelData
                contentItem: Controls.PlainButtonText {}
                highlighted: ListView.isCurrentItem
                onClicked: {
                    keyList.currentIndex = index
                    dialog.showKey(index)
                }
            }
        }
        ScrollView {
            TextArea {
                id: area
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
            }
        }
    }
}
