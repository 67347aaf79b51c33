import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// The properties of a component node (`node`) beside it: its header with
// "Legacy properties...", then one decorated editor per property.
Menu {
    id: menu

    property var node: null
    property var propertiesModel: node ? node.componentProperties : null
    property int itemSpacing: 10
    property bool showMore: true
    readonly property alias list: list

    width: 400
    background: Rectangle {
        implicitWidth: 400
        color: Material.background
        border.color: Material.accentColor
        border.width: 2
        radius: 3
    }

    contentItem: Column {
        padding: 10
        spacing: 8
        GbComponentHeader {
            id: header
            width: 380
            node: menu.node
            menu: menu.showMore ? moreMenu : null
            Menu {
                id: moreMenu
                Action {
                    text: "Legacy properties..."
                    onTriggered: if (typeof graphView !== "undefined" && graphView)
                                     graphView.nodeSelectedChanged(menu.node)
                }
            }
        }
        Label {
            visible: list.count === 0
            text: "No properties."
        }
        ListView {
            id: list
            width: 380
            visible: count > 0
            clip: true
            spacing: menu.itemSpacing
            height: Math.min(contentHeight,
                             (typeof root !== "undefined" && root ? root.height : 800) - 50 - header.height)
            model: menu.propertiesModel
            delegate: GbPropertyTypeChooser { errorSource: menu.propertiesModel }
            ScrollBar.vertical: ScrollBar {
                width: 9
                policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
        }
    }
}
