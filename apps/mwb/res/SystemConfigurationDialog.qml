import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import "qrc:/controls" as Controls

// The connected system's stored data content: choose an entry at the left,
// read or edit its text at the right, save or discard an edit.
Window {
    id: dialog
    objectName: "systemConfigurationDialog"
    title: chosenName.length > 0 ? "System configuration - " + chosenName : "System configuration"
    flags: Qt.Dialog
    color: Material.background
    Material.theme: Material.Dark

    property var model: visible && main_controller ? main_controller.dataContent : null
    property int chosenRow: -1
    property string chosenName: ""
    property bool chosenReadOnly: true
    readonly property bool loading: model ? model.loading : false
    readonly property bool chosenEdited: chosenRow >= 0 && entries.itemAtIndex(chosenRow)
                                         ? entries.itemAtIndex(chosenRow).edited : false
    readonly property alias entries: entries
    readonly property alias editor: editor
    readonly property alias saveButton: saveButton
    readonly property alias discardButton: discardButton

    function choose(row) {
        if (!model)
            return
        model.discard_changes()
        chosenRow = row
        entries.currentIndex = row
        var item = entries.itemAtIndex(row)
        chosenName = item ? item.displayText : ""
        chosenReadOnly = item ? item.readOnlyFlag : true
        editor.text = item ? item.valueText : ""
    }
    onVisibleChanged: if (!visible) { chosenRow = -1; chosenName = ""; chosenReadOnly = true; editor.text = "No configuration selected." }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        enabled: !dialog.loading
        ColumnLayout {
            Layout.preferredWidth: 250
            Layout.maximumWidth: 250
            Layout.fillHeight: true
            Repeater {
                model: [
                    { label: "Name", value: main_controller && main_controller.currentSystem ? main_controller.currentSystem.get("name") : "" },
                    { label: "Host", value: main_controller && main_controller.currentSystem ? main_controller.currentSystem.get("hostname") : "" },
                    { label: "Hardware ID", value: main_controller && main_controller.systemCatalog ? main_controller.systemCatalog.get("hardware_id") : "" }
                ]
                delegate: Column {
                    visible: modelData.value !== undefined && modelData.value !== ""
                    Layout.fillWidth: true
                    Label { text: modelData.label; textFormat: Text.PlainText; font.pointSize: 7.2; opacity: 0.7 }
                    TextEdit { text: modelData.value === undefined ? "" : modelData.value; readOnly: true; selectByMouse: true; color: "white" }
                }
            }
            ListView {
                id: entries
                objectName: "configurationEntries"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: dialog.model
                currentIndex: -1
                delegate: ItemDelegate {
                    width: ListView.view.width
                    readonly property string displayText: model.display
                    readonly property bool readOnlyFlag: model.readOnly
                    readonly property string valueText: model.value
                    readonly property bool edited: model.edited
                    text: model.display
                    contentItem: Controls.PlainButtonText {}
                    highlighted: ListView.isCurrentItem
                    ToolTip.visible: hovered
                    ToolTip.delay: 1000
                    ToolTip.text: model.path
                    onClicked: dialog.choose(index)
                    Rectangle {
                        visible: model.edited
                        width: 8; height: 8; radius: 4
                        color: Material.accent
                        anchors.right: parent.right; anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                TextArea {
                    id: editor
                    objectName: "configurationEditor"
                    text: "No configuration selected."
                    placeholderText: "The selected configuration has no content.\nType here to add content."
                    font.family: "Courier"
                    font.pixelSize: 14
                    readOnly: dialog.chosenReadOnly
                    selectByMouse: true
                    onTextChanged: {
                        if (activeFocus && dialog.model && dialog.chosenRow >= 0)
                            dialog.model.setData(dialog.model.index(dialog.chosenRow, 1), text)
                    }
                }
            }
            RowLayout {
                visible: dialog.chosenRow >= 0 && !dialog.chosenReadOnly
                enabled: !dialog.loading
                Layout.alignment: Qt.AlignRight
                Button {
                    id: saveButton
                    objectName: "saveButton"
                    text: "Save"
                    highlighted: true
                    enabled: dialog.chosenEdited
                    onClicked: dialog.model.persist()
                }
                Button {
                    id: discardButton
                    text: "Discard"
                    enabled: dialog.chosenEdited
                    onClicked: dialog.choose(dialog.chosenRow)
                }
            }
        }
    }
    BusyIndicator {
        anchors.centerIn: parent
        running: dialog.loading
        visible: running
    }
}
