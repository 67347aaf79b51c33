import QtQuick 2.15
import QtQml.Models 2.15
import QtQuick.Controls 2.15
import "qrc:/fonts/MaterialSymbolic.js" as Symbol
import "../controls" as Controls

// Browses the connected system's file system (remoteFileSystemModel): a
// click selects a file, or a folder or disk when folders are selectable; a
// double click opens a disk or folder (once its listing is done when it has
// to be fetched) or chooses a file. "Select" hands the selected path over.
Dialog {
    id: dialog

    property bool filesSelectable: true
    property bool foldersSelectable: false
    property var fileModel: typeof remoteFileSystemModel !== "undefined" ? remoteFileSystemModel : null
    property var selectedIndex: null
    property string selectedPath: ""
    readonly property alias folderModel: folders
    readonly property alias list: list
    readonly property string currentPath: fileModel ? fileModel.getPath(folders.rootIndex) : ""
    // A folder waiting for its listing.
    property var pending: null

    signal chosen(string path)

    function relativeName(path) {
        var rest = path.indexOf(currentPath) === 0 ? path.substring(currentPath.length) : path
        while (rest.length > 0 && (rest[0] === "/" || rest[0] === "\\"))
            rest = rest.substring(1)
        return rest
    }
    function select(row, type, path) {
        if (type === 3 ? !filesSelectable : !foldersSelectable)
            return
        selectedIndex = folders.modelIndex(row)
        selectedPath = path
    }
    function openFolder(index) {
        if (fileModel.canFetchMore(index)) {
            pending = index
            fileModel.fetchMore(index)
        } else {
            folders.rootIndex = index
        }
        selectedIndex = null
        selectedPath = ""
    }
    function activate(row, type, path) {
        if (type === 3) {
            if (filesSelectable)
                choose(path)
            return
        }
        openFolder(folders.modelIndex(row))
    }
    function up() {
        folders.rootIndex = folders.parentModelIndex()
        selectedIndex = null
        selectedPath = ""
    }
    function choose(path) {
        chosen(path)
        close()
    }
    modal: true
    width: Math.min(parent ? parent.width : 610, 610)
    height: 700
    standardButtons: Dialog.NoButton

    Connections {
        target: dialog.fileModel
        ignoreUnknownSignals: true
        function onProcessingDone() {
            if (dialog.pending !== null) {
                folders.rootIndex = dialog.pending
                dialog.pending = null
            }
        }
    }

    header: Row {
        spacing: 6
        padding: 6
        Controls.IconButton {
            objectName: "upButton"
            symbol: Symbol.ArrowUpThick
            text: "Up"
            onClicked: dialog.up()
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: dialog.currentPath
            textFormat: Text.PlainText
        }
    }

    DelegateModel {
        id: folders
        model: dialog.fileModel
        delegate: ItemDelegate {
            id: entry
            width: list.width
            height: 30
            enabled: model.type !== 3 || dialog.filesSelectable
            highlighted: dialog.selectedPath.length > 0 && dialog.selectedPath === model.path
            contentItem: Row {
                spacing: 8
                Controls.Icon {
                    symbol: model.type === 0 ? Symbol.Fax : model.type === 1 ? Symbol.Harddisk
                          : model.type === 3 ? Symbol.File : Symbol.Folder
                }
                Label { text: model.display; textFormat: Text.PlainText; anchors.verticalCenter: parent.verticalCenter }
            }
            onClicked: dialog.select(index, model.type, model.path)
            onDoubleClicked: dialog.activate(index, model.type, model.path)
        }
    }
    ListView {
        id: list
        anchors.fill: parent
        clip: true
        model: folders
    }

    footer: Row {
        spacing: 6
        padding: 6
        Label {
            objectName: "selectedName"
            anchors.verticalCenter: parent.verticalCenter
            width: 300
            elide: Text.ElideLeft
            textFormat: Text.PlainText
            text: dialog.relativeName(dialog.selectedPath)
        }
        Button {
            objectName: "selectButton"
            text: "Select"
            enabled: dialog.selectedPath.length > 0
            onClicked: dialog.choose(dialog.selectedPath)
        }
        Button {
            text: "Cancel"
            onClicked: dialog.close()
        }
    }
}
