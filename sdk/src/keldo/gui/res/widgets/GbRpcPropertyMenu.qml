import QtQuick 2.15
import Keldo 1.0

// The RPC properties of a running component: GbPropertyMenu over an
// RpcClient of the system at `url` whose target is the component's name.
GbPropertyMenu {
    id: menu

    property string url: ""
    property string componentName: node ? node.label : ""
    readonly property alias client: client

    itemSpacing: 15
    showMore: false
    propertiesModel: client

    RpcClient {
        id: client
        endpoint: menu.url
    }
    onAboutToShow: client.target = menu.componentName
}
