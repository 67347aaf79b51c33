import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "qrc:/fonts/MaterialSymbolic.js" as Symbol
import "../controls" as Controls

// A component node's header: its icon, its label in the accent colour, the
// type's name from the description model (a click shows the type's
// details) and a "more" button when a menu is given.
Row {
    id: header

    property var node: null
    property var menu: null
    // The context's model is a filter proxy; the lookups are its source's.
    readonly property var typeDescription: {
        if (!node || typeof component_description_model === "undefined" || !component_description_model)
            return null
        var source = component_description_model.sourceModel || component_description_model
        if (typeof source.indexFromId !== "function")
            return null
        return source.getObject(source.indexFromId(node.componentType))
    }
    readonly property string typeName: typeDescription && typeDescription.name ? typeDescription.name : "Component"

    spacing: 8

    Image {
        width: 48
        height: 48
        sourceSize.width: 48
        sourceSize.height: 48
        source: header.node ? header.node.image_url : "qrc:/Delete.svg"
        fillMode: Image.PreserveAspectFit
    }
    Column {
        width: header.width - 48 - (more.visible ? more.width : 0) - 16
        Label {
            objectName: "nodeLabel"
            text: header.node ? header.node.label : ""
            textFormat: Text.PlainText
            font.pixelSize: 20
            color: Material.accentColor
            elide: Text.ElideRight
            width: parent.width
        }
        Label {
            objectName: "typeName"
            text: header.typeName
            textFormat: Text.PlainText
            MouseArea {
                anchors.fill: parent
                onClicked: if (typeof graphView !== "undefined" && graphView && header.typeDescription)
                               graphView.showDetails(header.typeDescription)
            }
        }
    }
    Controls.IconButton {
        id: more
        visible: header.menu !== null
        symbol: Symbol.DotsVertical
        text: "More"
        onClicked: header.menu.popup()
    }
}
