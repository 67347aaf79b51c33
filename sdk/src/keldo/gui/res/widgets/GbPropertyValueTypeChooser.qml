import QtQuick 2.15

// The editor of a value type: bool GbSwitch, numbers by their range,
// text GbTextField, paths GbPath, sensor configurations, key-value pairs,
// file sizes and secrets their own editors; the secret attribute makes any
// type a secret.
Loader {
    id: chooser
    objectName: "GbPropertyValueTypeChooser"

    property var errorSource: null
    property var row: model
    readonly property Item editor: item ? (item.editor !== undefined ? item.editor : item) : null
    readonly property var editors: [switchEditor, range, range, range, text, file, folder, sensor, keyValue,
                                    fileSize, secret]

    width: parent ? parent.width : 300
    // A property with the secret attribute is edited as a password, whatever its type.
    sourceComponent: row.isSecret ? secret
                     : row.propertyValueType >= 0 && row.propertyValueType < editors.length
                     ? editors[row.propertyValueType] : text

    Component { id: switchEditor; GbSwitch { errorSource: chooser.errorSource } }
    Component { id: range; GbPropertyValueRangeChooser { errorSource: chooser.errorSource } }
    Component { id: text; GbTextField { errorSource: chooser.errorSource } }
    Component {
        id: file
        GbPath {
            errorSource: chooser.errorSource
            filesSelectable: true
            foldersSelectable: false
            title: "Select file"
        }
    }
    Component {
        id: folder
        GbPath {
            errorSource: chooser.errorSource
            filesSelectable: false
            foldersSelectable: true
            title: "Select folder"
        }
    }
    Component { id: sensor; GbSensorConfiguration { errorSource: chooser.errorSource } }
    Component { id: keyValue; GbKeyValuePair { errorSource: chooser.errorSource } }
    Component { id: fileSize; GbFileSize { errorSource: chooser.errorSource } }
    Component { id: secret; GbSecret { errorSource: chooser.errorSource } }
}
