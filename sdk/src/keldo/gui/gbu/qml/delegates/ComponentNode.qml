// A component node: a framed icon with its name below, the pencil that opens
// the property menu, the glow and the resize handle of a selected node. What
// only a selected node shows is loaded on selection, so that a large graph
// keeps few items per node.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtGraphicalEffects 1.15
import QuickQanava 2.0 as Qan

Qan.NodeItem {
    id: nodeItem
    objectName: "customNode"
    x: 15
    y: 15
    width: 150
    height: 150
    minimumSize: Qt.size(50, 50)

    readonly property var theView: typeof graphView !== "undefined" ? graphView : null
    readonly property bool onlySelected: selected && theView !== null && theView.selectedCount === 1
    property bool pressed: false
    // The property menu while it is loaded, else null.
    readonly property var propertyMenu: menuLoader.item

    opacity: theView && theView.visibleLayers.length > 0 && node
             && !node.groups.some(function (g) { return theView.visibleLayers.indexOf(g) >= 0 }) ? 0.3 : 1

    function openPropertyMenu(position, anchor) {
        menuLoader.anchoredOnNode = anchor === frame
        menuLoader.active = true
        var menu = menuLoader.item
        if (!menu)
            return
        var p = position !== undefined ? position
                                       : Qt.point(nodeItem.width + 25,
                                                  -25 / (theView ? theView.zoom : 1))
        var a = anchor !== undefined ? anchor : frame
        if (a !== nodeItem)
            p = nodeItem.mapFromItem(a, p.x, p.y)
        menu.x = p.x
        menu.y = p.y
        menu.open()
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 5
        color: nodeItem.pressed || nodeItem.selected ? "#20FFFFFF" : "transparent"
        border.color: "#6a6b6b"
        border.width: 2
    }
    Image {
        id: icon
        objectName: "icon"
        anchors.fill: parent
        anchors.margins: 10
        anchors.bottomMargin: 25
        // Drawn at the size shown, in steps of 16 pixels, so that the nodes
        // of one type share one cached picture.
        readonly property int side: Math.max(16, Math.ceil(Math.min(width, height) / 16) * 16)
        sourceSize.width: side
        sourceSize.height: side
        source: nodeItem.node ? nodeItem.node.image_url : "qrc:/Delete.svg"
        fillMode: Image.PreserveAspectFit
        smooth: true
        asynchronous: true
    }
    // The name below the icon: two lines at most, elided, so that a long
    // name neither vanishes nor covers the nodes below; a selected node
    // edits it whole in a field of its own (only selected nodes pay for one)
    // when the field fits below the node.
    Text {
        id: nameLabel
        objectName: "nameLabel"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.bottom
        anchors.leftMargin: 5
        anchors.rightMargin: 5
        anchors.topMargin: -10
        // Shown unless the field is: a name too long for the field leaves
        // the field hidden, and the label then shows it, elided.
        visible: !(nameEditor.item && nameEditor.item.visible)
        color: nodeItem.node && nodeItem.node.label !== "" ? "white" : "#b6b7b7"
        font.pixelSize: 12
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        text: nodeItem.node && nodeItem.node.label !== "" ? nodeItem.node.label : "No name"
        // Labels come from pipelines and files: never read as markup.
        textFormat: Text.PlainText
    }
    Loader {
        id: nameEditor
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.bottom
        anchors.leftMargin: 5
        anchors.rightMargin: 5
        anchors.topMargin: -10
        active: nodeItem.selected
        sourceComponent: TextEdit {
            id: nameField
            objectName: "nameField"
            visible: height < (nodeItem.height - 10) * 3 / 4
            color: "white"
            font.pixelSize: 12
            wrapMode: TextEdit.Wrap
            horizontalAlignment: TextEdit.AlignHCenter
            selectByMouse: true
            text: nodeItem.node ? nodeItem.node.label : ""
            textFormat: TextEdit.PlainText
            onEditingFinished: nodeItem.finishNameEdit(text)
            Text {
                visible: nameField.text === ""
                anchors.fill: parent
                horizontalAlignment: Text.AlignHCenter
                color: "#b6b7b7"
                font: nameField.font
                text: "No name"
            }
        }
    }
    function finishNameEdit(text) {
        if (node)
            node.label = text === "" ? "No name" : text
    }
    Connections {
        target: nodeItem.node ? nodeItem.node.componentProperties : null
        ignoreUnknownSignals: true
        function onError(name, value, message) {
            if (typeof window !== "undefined" && window.showError)
                window.showError("Error setting property '" + name + "' to " + value + ". " + message, 100000)
        }
    }
    Loader {
        // Selection-only decorations: glow, pencil and resize handle.
        anchors.fill: parent
        active: nodeItem.selected
        z: -1
        sourceComponent: Item {
            Glow {
                anchors.fill: parent
                source: frame
                color: "#1cb8e8"
                radius: 10
                samples: 15
                spread: 0.5
                opacity: 0.3
            }
            RoundButton {
                objectName: "propertyButton"
                visible: nodeItem.onlySelected
                opacity: hovered ? 1 : 0
                highlighted: true
                x: nodeItem.width - width / 2
                y: -height / 2
                z: 3
                text: "\u270E"
                onClicked: nodeItem.openPropertyMenu()
            }
            Qan.BottomRightResizer {
                target: nodeItem
                minimumTargetSize: nodeItem.minimumSize
                handleColor: "#e7e6e5"
                handleSize: 8
                radius: 7
            }
        }
    }
    Loader {
        // The property menu, loaded on first use and unloaded when it closes.
        id: menuLoader
        property bool anchoredOnNode: true
        active: false
        z: 4
        source: "qrc:/widgets/GbPropertyMenu.qml"
        onLoaded: {
            item.node = Qt.binding(function () { return nodeItem.node })
            item.closed.connect(function () { menuLoader.active = false })
        }
    }
    Loader {
        // Points from the node's right edge to its property menu; made
        // with the menu only.
        active: menuLoader.active
        x: nodeItem.width
        y: nodeItem.height / 2 - 12.5
        z: 4
        sourceComponent: Rectangle {
            visible: menuLoader.anchoredOnNode && menuLoader.item !== null && menuLoader.item.visible
            width: 25
            height: 25
            rotation: -45
            scale: 1 / (nodeItem.theView ? nodeItem.theView.zoom : 1)
            color: "#1cb8e8"
            opacity: menuLoader.item ? menuLoader.item.opacity : 0
        }
    }
    Connections {
        target: nodeItem
        function onSelectedChanged() { if (!nodeItem.selected) nodeItem.pressed = false }
    }
}
