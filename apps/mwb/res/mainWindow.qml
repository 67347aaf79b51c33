import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import QtQuick.Window 2.15
import Keldo 1.0
import "qrc:/fonts/MaterialSymbolic.js" as FontUtil
import "qrc:/fonts" 1.0
import "qrc:/widgets" as Widgets
import "qrc:/controls" as Controls
import "qrc:/qml/keldo_app_mwb_gui" as Notifications

// The GUI's first window: the systems to connect to, a busy panel while
// connecting or disconnecting, and the module tiles once connected; it also
// hosts the graph builder, scene builder, stream viewer, controls and system
// configuration windows.
Window {
    id: root
    objectName: "mainWindow"
    width: 1000
    height: 712
    visible: true
    color: "#2a3336"
    title: (main_controller.currentSystem && main_controller.currentSystem.get("name") !== ""
            ? main_controller.currentSystem.get("name") + " - " : "") + main_controller.appName

    property bool hasPipeline: false
    property bool isPipelineRunning: false
    property bool isRecording: false
    property bool isRecordingPaused: false
    property bool awaitingReply: false
    property var currentWindow: root
    property string connectingToSystemName: ""
    property string connectingToSystemUrl: ""
    // The graph editor page that the graph builder window holds.
    property url graphEditorPage: "qrc:/GraphVisualization.qml"

    readonly property int status: main_controller.connectionStatus
    readonly property bool connected: main_controller.isConnected
    readonly property alias connectionPanel: connectionPanel
    readonly property alias busyPanel: busyPanel
    readonly property alias modulesPanel: modulesPanel
    readonly property alias manualDialog: manualDialog
    readonly property alias systemList: systemList
    readonly property alias graphBuilderWindow: graphBuilderWindow
    readonly property alias graphEditorLoader: graphEditorLoader
    readonly property alias configurationDialog: configurationDialog
    readonly property alias toast: toast
    readonly property alias notificationPopup: notificationPopup
    readonly property alias toolbar: toolbar
    readonly property alias streamViewer: streamViewer
    readonly property alias controlsDialog: controlsDialog
    readonly property alias sceneBuilderWindow: sceneBuilderWindow

    Window_uitl { id: windowUtil; icon: "qrc:/img/keldo_app_mwb_gui/Dusty_Delta_molecule_yellow.svg" }
    UrlParser { id: urlParser }
    FontLoader { source: "qrc:/fonts/materialdesignicons-webfont.ttf" }

    Component.onCompleted: windowUtil.apply(root)
    onActiveChanged: if (active) currentWindow = root

    // The manual dialog's address as a "tcp://host:port" text, or "" when it
    // is not a host with an optional port (after an optional scheme, before
    // an optional path). A text without "://" is a host with an optional
    // port ("localhost:23450"), never a scheme followed by a path.
    function manualUrl(text) {
        var address = /^(?:[A-Za-z][A-Za-z0-9+.-]*:\/\/)?(?:[A-Za-z0-9._-]+|\[[0-9A-Fa-f:.]+\])?(?::(\d{1,5}))?(?:\/[^?#]*)?$/
        var parts = address.exec(text)
        if (parts === null || (parts[1] !== undefined && Number(parts[1]) > 65535))
            return ""
        urlParser.parse(text.indexOf("://") < 0 ? "tcp://" + text : text)
        if (urlParser.scheme !== "tcp")
            urlParser.scheme = "tcp"
        if (urlParser.port < 0)
            urlParser.port = 12345
        if (urlParser.host === "")
            urlParser.host = "localhost"
        urlParser.path = ""
        return urlParser.url
    }

    function connectTo(name, url, row) {
        connectingToSystemName = name
        connectingToSystemUrl = url
        main_controller.do_connection(row)
    }

    function disconnectionCleanUp() {
        sceneBuilderWindow.hide()
        graphBuilderWindow.hide()
        configurationDialog.hide()
        streamViewer.active = false
        controlsDialog.active = false
    }

    function showModule(module) {
        if (module === "scenebuilder") {
            windowUtil.apply(sceneBuilderWindow); sceneBuilderWindow.show(); sceneBuilderWindow.raise()
        } else if (module === "graphbuilder") {
            windowUtil.apply(graphBuilderWindow); graphBuilderWindow.show(); graphBuilderWindow.raise()
        } else if (module === "webbuilder") {
            main_controller.openExternalUrl(main_controller.webBuilderEndpoint)
        } else if (module === "main") {
            root.show(); root.raise()
        } else if (module === "presentation") {
            streamViewer.show(); streamViewer.raise()
        }
    }

    // A close while connected disconnects and keeps the window. Any other
    // close that comes before the program is disconnected (while it
    // connects, or disconnects) is kept: an attempt to connect is ended,
    // and the window closes once the program is disconnected.
    property bool closeWhenDisconnected: false
    onClosing: {
        if (status !== MainController.Disconnected) {
            close.accepted = false
            if (connected) {
                main_controller.disconnect()
                return
            }
            closeWhenDisconnected = true
            if (status === MainController.Connecting)
                main_controller.disconnect()
        }
    }
    onStatusChanged: {
        if (closeWhenDisconnected && status === MainController.Disconnected) {
            closeWhenDisconnected = false
            root.close()
        }
    }

    Image {
        anchors.fill: parent
        fillMode: Image.PreserveAspectCrop
        source: root.connected ? "qrc:/img/keldo_app_mwb_gui/meshwright_background_2.jpg"
                               : "qrc:/img/keldo_app_mwb_gui/meshwright_background.jpg"
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 50
        spacing: 10
        Image {
            source: "qrc:/img/keldo_app_mwb_gui/Keldo_Meshwright_title.svg"
            sourceSize.width: 350; sourceSize.height: 40
            anchors.verticalCenter: parent.verticalCenter
        }
        Image {
            source: "qrc:/img/keldo_app_mwb_gui/Dusty_Delta_molecule_yellow.svg"
            sourceSize.width: 50; sourceSize.height: 50
        }
    }

    Action {
        id: connectManually
        text: "Connect manually"
        shortcut: "Ctrl+M"
        enabled: root.status === MainController.Disconnected
        onTriggered: manualDialog.open()
    }

    Dialog {
        id: manualDialog
        objectName: "manualDialog"
        modal: true
        anchors.centerIn: parent
        width: Math.min(root.width * 0.6, 400)
        title: "Connect manually"
        readonly property alias addressField: addressField
        readonly property alias systemBox: systemBox
        readonly property alias securityBox: securityBox
        readonly property alias hardwareIdField: hardwareIdField
        onOpened: addressField.forceActiveFocus()
        onAccepted: {
            var url = root.manualUrl(addressField.text)
            if (url.toString() === "") {
                toast.showNotification("Not a host with an optional port: " + addressField.text, "Warning")
                return
            }
            root.connectingToSystemName = url
            root.connectingToSystemUrl = url
            main_controller.do_connection(url, main_controller.systemNames[systemBox.currentText],
                                          hardwareIdField.text,
                                          securityBox.currentText === "Curve" ? "curve" : "")
        }
        ColumnLayout {
            anchors.fill: parent
            TextField {
                id: addressField
                objectName: "addressField"
                Layout.fillWidth: true
                text: "tcp://localhost:12345"
                placeholderText: "tcp://localhost:12345"
                selectByMouse: true
                onAccepted: manualDialog.accept()
            }
            ComboBox {
                id: systemBox
                objectName: "systemBox"
                Layout.fillWidth: true
                model: Object.keys(main_controller.systemNames)
                delegate: Controls.PlainComboDelegate { combo: systemBox }
                // The key whose value is the default system, once the names are known.
                currentIndex: {
                    var keys = Object.keys(main_controller.systemNames)
                    for (var i = 0; i < keys.length; ++i)
                        if (main_controller.systemNames[keys[i]] === main_controller.defaultSystemName)
                            return i
                    return 0
                }
            }
            GroupBox {
                title: "Security"
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.fill: parent
                    ComboBox {
                        id: securityBox
                        Layout.fillWidth: true
                        model: ["None", "Curve"]
                        currentIndex: 0
                    }
                    TextField {
                        id: hardwareIdField
                        Layout.fillWidth: true
                        visible: securityBox.currentText === "Curve"
                        placeholderText: "Hardware ID"
                        onAccepted: manualDialog.accept()
                    }
                }
            }
        }
        footer: DialogButtonBox {
            Button { text: "Connect"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
    }

    // Connection panel.
    Rectangle {
        id: connectionPanel
        objectName: "connectionPanel"
        visible: root.status === MainController.Disconnected
        color: "#ccffffff"
        radius: 20
        anchors.centerIn: parent
        width: Math.min(root.width * 0.6, 400)
        height: root.height * 0.6
        ColumnLayout {
            anchors.fill: parent
            anchors.leftMargin: 30
            anchors.rightMargin: 30
            anchors.topMargin: 20
            anchors.bottomMargin: 20
            Label { text: "Connect to a system"; font.pixelSize: 20; color: "#2a3336" }
            Widgets.SearchField {
                id: searchField
                Layout.fillWidth: true
                onTextChanged: Qt.callLater(function() { filteredSystems.filterFixedString = searchField.text.trim() })
            }
            ListView {
                id: systemList
                objectName: "systemList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                currentIndex: 0
                focus: root.status === MainController.Disconnected
                model: SortFilterModel {
                    id: filteredSystems
                    model: main_controller.discoveredSystems
                    filterRole: "name"
                }
                ScrollBar.vertical: ScrollBar { width: 6; policy: ScrollBar.AsNeeded }
                Keys.onReturnPressed: if (currentItem) currentItem.clicked()
                Keys.onEnterPressed: if (currentItem) currentItem.clicked()
                delegate: Button {
                    id: systemRow
                    width: ListView.view.width
                    flat: true
                    readonly property string rowName: model.name
                    readonly property string rowUrl: model.url
                    background: Rectangle {
                        color: "white"
                        border.width: systemRow.ListView.isCurrentItem && systemList.activeFocus ? 2 : 0
                        border.color: Material.accent
                    }
                    contentItem: RowLayout {
                        Image {
                            source: "image://discovered_system/" + model.id
                            sourceSize.width: 20; sourceSize.height: 20
                        }
                        Label {
                            objectName: "systemName"
                            text: model.name
                            textFormat: Text.PlainText
                            color: "#2a3336"
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                        }
                        Repeater {
                            model: services
                            Label {
                                font.pixelSize: 9
                                color: "#2a3336"
                                text: modelData === "keldo:service/ssh" ? "SSH"
                                      : modelData === "keldo:service/webbuilder" ? "WB" : ""
                                textFormat: Text.PlainText
                                visible: text !== ""
                            }
                        }
                        Label {
                            visible: security && security.length > 0
                            font.family: Fonts.icons
                            text: FontUtil.Lock
                            textFormat: Text.PlainText
                            color: "#2a3336"
                            ToolTip.visible: lockArea.containsMouse
                            ToolTip.text: security ? security.join("\n") : ""
                            MouseArea { id: lockArea; anchors.fill: parent; hoverEnabled: true }
                        }
                    }
                    ToolTip.visible: hovered
                    ToolTip.delay: 1000
                    ToolTip.text: model.url + "\n[" + model.hardwareId + "]\n{" + model.systemGuid + "}"
                    onClicked: root.connectTo(model.name, model.url, model.row)
                }
            }
            Button {
                Layout.alignment: Qt.AlignRight
                flat: true
                action: connectManually
                font.bold: true
                font.pixelSize: 12
                Material.foreground: Material.accent
            }
        }
    }

    // Busy panel.
    Rectangle {
        id: busyPanel
        objectName: "busyPanel"
        visible: root.status === MainController.Connecting || root.status === MainController.Disconnecting
        color: "#ccffffff"
        radius: 20
        anchors.centerIn: parent
        width: Math.min(root.width * 0.6, 400)
        height: 220
        ColumnLayout {
            anchors.centerIn: parent
            // A small glyph turned in steps, ten a second: while the GUI
            // waits, the window is drawn ten times a second, not at the
            // display's rate.
            Item {
                id: busyGlyph
                objectName: "busyGlyph"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 60
                implicitHeight: 60
                property int step: 0
                Timer {
                    interval: 100
                    repeat: true
                    running: busyPanel.visible
                    onTriggered: busyGlyph.step = (busyGlyph.step + 1) % 12
                }
                Label {
                    anchors.centerIn: parent
                    font.family: Fonts.icons
                    font.pixelSize: 56
                    color: Material.accent
                    text: FontUtil.Loading
                    textFormat: Text.PlainText
                    rotation: busyGlyph.step * 30
                }
                Label {
                    anchors.centerIn: parent
                    font.family: Fonts.icons
                    font.pixelSize: 24
                    color: "#2a3336"
                    text: root.status === MainController.Connecting ? FontUtil.PowerPlug : FontUtil.PowerPlugOff
                    textFormat: Text.PlainText
                }
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                visible: root.connectingToSystemName !== ""
                text: root.connectingToSystemName
                textFormat: Text.PlainText
                color: "#2a3336"
                ToolTip.visible: nameArea.containsMouse
                ToolTip.text: root.connectingToSystemUrl
                MouseArea { id: nameArea; anchors.fill: parent; hoverEnabled: true }
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                color: "#2a3336"
                text: root.status === MainController.Connecting ? "Connecting..." : "Disconnecting..."
                textFormat: Text.PlainText
            }
        }
    }

    // Modules panel.
    Rectangle {
        id: modulesPanel
        objectName: "modulesPanel"
        visible: root.connected
        color: "#ccffffff"
        radius: 20
        anchors.centerIn: parent
        width: Math.min(root.width * 0.6, 550)
        height: tiles.implicitHeight + 60
        GridLayout {
            id: tiles
            anchors.fill: parent
            anchors.margins: 30
            columns: 2
            columnSpacing: 30
            Repeater {
                model: [
                    { label: "Component Browser", id: "Component Browser", icon: "qrc:/img/keldo_app_mwb_gui/component_browser_icon.svg" },
                    { label: "Graph Builder", id: "graphbuilder", icon: "qrc:/img/keldo_app_mwb_gui/graph_builder_icon.svg" },
                    { label: "SCENE BUILDER", id: "scenebuilder", icon: "qrc:/img/keldo_app_mwb_gui/scene_viewer_icon.svg" },
                    { label: "SCENE VIEWER", id: "Scene Viewer", icon: "qrc:/img/keldo_app_mwb_gui/scene_viewer_icon.svg" },
                    { label: "STREAM VIEWER", id: "presentation", icon: FontUtil.getUrl(FontUtil.Rss) },
                    { label: "WEB BUILDER", id: "webbuilder", icon: FontUtil.getUrl(FontUtil.ViewDashboardOutline) }
                ]
                delegate: Button {
                    objectName: "tile_" + modelData.id
                    readonly property string tileId: modelData.id
                    Layout.fillWidth: true
                    Layout.preferredHeight: 70
                    flat: true
                    enabled: modelData.id !== "webbuilder" || main_controller.webBuilderEndpoint.toString() !== ""
                    opacity: enabled ? 1.0 : 0.6
                    ToolTip.visible: hovered && modelData.id === "webbuilder" && enabled
                    ToolTip.text: main_controller.webBuilderEndpoint.toString()
                    background: Rectangle {
                        color: "white"
                        Rectangle { width: 10; height: parent.height; color: Material.accent }
                    }
                    contentItem: RowLayout {
                        anchors.leftMargin: 20
                        Item { width: 10 }
                        Image { source: modelData.icon; sourceSize.width: 40; sourceSize.height: 40 }
                        // The label's first word in bold accent capitals, the rest in capitals.
                        Label {
                            readonly property var words: modelData.label.toUpperCase().split(" ")
                            text: words[0]
                            textFormat: Text.PlainText
                            font.bold: true
                            color: "#1bb7ea"
                        }
                        Label {
                            Layout.fillWidth: true
                            text: modelData.label.toUpperCase().split(" ").slice(1).join(" ")
                            textFormat: Text.PlainText
                            color: "#2a3336"
                        }
                    }
                    onClicked: main_controller.on_module_requested(modelData.id)
                }
            }
        }
    }

    AppActionToolbar {
        id: toolbar
        model: main_controller
        notificationPopup: notificationPopup
        AppActionButton {
            visible: root.connected
            height: parent.height
            text: "Configuration"
            icon.source: "qrc:/img/keldo_app_mwb_gui/configuration_icon.svg"
            onClicked: main_controller.configuration_view_requested()
        }
    }

    Notifications.NotificationToast {
        id: toast
        parent: root.currentWindow ? root.currentWindow.contentItem : null
        model: main_controller
        x: 6
        y: parent ? parent.height - height - 5 : 0
    }
    Notifications.NotificationListPopup {
        id: notificationPopup
        parent: root.currentWindow ? root.currentWindow.contentItem : null
        controller: main_controller
        y: 5
        onParentChanged: close()
    }

    Connections {
        target: main_controller
        function onConnectionStatusChanged() {
            if (main_controller.connectionStatus === MainController.Lost)
                toast.showConnectionLost()
            else if (main_controller.connectionStatus === MainController.Disconnecting)
                root.disconnectionCleanUp()
        }
        function onConnectionTimedOut(text) { toast.showNotification(text, "Warning") }
        function onShowView(id) {
            if (id === "notificationList") {
                root.currentWindow.raise()
                notificationPopup.open()
            } else if (id === "configuration") {
                windowUtil.apply(configurationDialog)
                configurationDialog.show()
                configurationDialog.raise()
            } else if (id === "presentation") {
                streamViewer.show(); streamViewer.raise()
            } else if (id === "rpcTargetsDialog") {
                controlsDialog.show(); controlsDialog.raise()
            }
        }
    }
    Connections {
        target: graph_visualizer
        function onPipelineStateChanged(state) {
            if (state === "NO_PIPELINE") { root.hasPipeline = false; root.isPipelineRunning = false }
            else if (state === "INITIALIZED" || state === "STOPPED") { root.hasPipeline = true; root.isPipelineRunning = false }
            else if (state === "RUNNING") { root.hasPipeline = true; root.isPipelineRunning = true }
            root.awaitingReply = false
        }
        function onRecordingStateChanged(state) {
            if (state === "PAUSED") { root.isRecording = true; root.isRecordingPaused = true }
            else if (state === "STOPPED") { root.isRecording = false; root.isRecordingPaused = false }
            else if (state === "RUNNING") { root.isRecording = true; root.isRecordingPaused = false }
            root.awaitingReply = false
        }
        function onShowModule(module) { root.showModule(module) }
        function onDisconnected() { root.disconnectionCleanUp() }
    }

    Window {
        id: sceneBuilderWindow
        width: 1536
        height: 768
        color: Material.background
        title: sceneBuilder.item && sceneBuilder.item.path !== "" ? "Scene Builder - " + sceneBuilder.item.path : "Scene Builder"
        onClosing: root.raise()
        Loader { id: sceneBuilder; anchors.fill: parent; source: "SceneBuilder.qml" }
    }

    Window {
        id: graphBuilderWindow
        objectName: "graphBuilderWindow"
        width: 1536
        height: 1024
        color: Material.background
        title: "Graph Builder" + (graph_visualizer && graph_visualizer.location !== "" ? " - " + graph_visualizer.location : "")
        onActiveChanged: if (active) root.currentWindow = graphBuilderWindow
        onClosing: root.raise()
        Loader {
            id: graphEditorLoader
            anchors.fill: parent
            anchors.bottomMargin: 50
            source: root.graphEditorPage
            onLoaded: graph_visualizer.target = item
        }
        // The connected system's addresses for "Control properties..." and
        // "Open in Web Builder...".
        Binding {
            target: graphEditorLoader.item
            when: graphEditorLoader.item !== null
            property: "controlUrl"
            value: main_controller.controlUrl
        }
        Binding {
            target: graphEditorLoader.item
            when: graphEditorLoader.item !== null
            property: "webBuilderEditAddress"
            value: main_controller.webBuilderEditEndpoint.toString()
        }
        Label {
            anchors.centerIn: parent
            visible: graphEditorLoader.status === Loader.Error || graphEditorLoader.status === Loader.Null
            text: "The graph editor page is not available."
        }
        AppActionToolbar {
            model: main_controller
            notificationPopup: notificationPopup
        }
    }

    SystemConfigurationDialog {
        id: configurationDialog
        width: 800
        height: 600
    }

    WindowLoader {
        id: streamViewer
        source: "PresentationWindow.qml"
        onLoaded: windowUtil.apply(item)
    }
    WindowLoader {
        id: controlsDialog
        source: "qrc:/widgets/RpcTargetsDialog.qml"
        onLoaded: windowUtil.apply(item)
    }
    // The Controls window asks the connected system for its targets.
    Binding {
        target: controlsDialog.item
        when: controlsDialog.item !== null
        property: "endpoint"
        value: main_controller.controlUrl
    }
}
