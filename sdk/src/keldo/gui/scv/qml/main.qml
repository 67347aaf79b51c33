// The scene viewer's video pane: the Video tab shows one VideoItem per source
// the controller lists, the Setup tab the scenes of the displayed set-up.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import Keldo 1.0
import "qrc:/controls" as Controls

Rectangle {
    id: root
    Material.theme: Material.Dark
    Material.accent: "#1bb7ea"
    Material.primary: "#353535"
    color: Material.primary

    // A tab whose title (a stream's or a scene's name) is shown as it stands.
    component PlainTab: TabButton {
        id: tab
        contentItem: Controls.PlainButtonText {
            horizontalAlignment: Text.AlignHCenter
            color: tab.checked ? tab.Material.accentColor : tab.Material.foreground
        }
    }

    Column {
        anchors.fill: parent
        spacing: 0

        Row {
            id: topBar
            objectName: "o_topBar"
            spacing: 6
            height: tabBar.height

            TabBar {
                id: tabBar
                currentIndex: mainStack.currentIndex
                PlainTab {
                    objectName: "o_topVideoTab"
                    text: i18n.tab0
                    width: implicitWidth
                    onClicked: mainStack.currentIndex = 0
                }
                PlainTab {
                    objectName: "o_topSetupTab"
                    text: i18n.tab1
                    width: implicitWidth
                    onClicked: mainStack.currentIndex = 1
                }
            }

            Button {
                objectName: "o_saveScreenshots"
                text: "Save screenshots"
                visible: mainStack.currentIndex === 0
                onClicked: {
                    var component = Qt.createComponent("qrc:/File_dialog.qml")
                    if (component.status !== Component.Ready) {
                        console.log("Error loading component", component.errorString())
                        return
                    }
                    var dialog = component.createObject(topBar, { x: 100, y: 100 })
                    if (dialog === null)
                        console.log("Error creating object")
                }
            }
        }

        Item {
            id: mainStack
            property int currentIndex: 0
            width: parent.width
            height: parent.height - topBar.height

            // Page 0: the video items.
            Item {
                anchors.fill: parent
                visible: mainStack.currentIndex === 0

                Item {
                    id: cameraStack
                    property int currentIndex: 0
                    anchors.top: parent.top
                    width: parent.width
                    height: parent.height - cameraTabs.height

                    Repeater {
                        id: videoItemRepeater
                        objectName: "o_videoItemRepeater"
                        model: videoItemQueries

                        Item {
                            property alias videoItem: videoItem
                            anchors.fill: parent
                            visible: index === cameraStack.currentIndex

                            VideoItem {
                                id: videoItem
                                query: modelData
                                opengl: true
                                backgroundColor: "steelblue"
                                property real aspect: {
                                    var a = implicitHeight / implicitWidth
                                    return isNaN(a) ? 0 : a
                                }
                                property bool sized: isFinite(aspect) && aspect > 0
                                width: sized ? Math.min(cameraStack.height / aspect, cameraStack.width) : cameraStack.width
                                height: sized ? Math.min(cameraStack.width * aspect, cameraStack.height) : cameraStack.height
                                anchors.centerIn: parent

                                // Shown until a picture is, and whenever the item
                                // is not connected; connected, a stream that
                                // brings no picture says so after a while.
                                Label {
                                    id: statusLabel
                                    objectName: "o_videoStatus"
                                    anchors.centerIn: parent
                                    visible: !videoItem.hasPicture || videoItem.status !== "Connected"
                                    property bool silent: false
                                    text: silent && videoItem.status === "Connected"
                                          ? videoItem.status + "\nNo picture has come: the stream is not sent live "
                                            + "(recorded only), or its source sends no frames yet."
                                          : videoItem.status
                                    textFormat: Text.PlainText
                                    horizontalAlignment: Text.AlignHCenter
                                    Timer {
                                        interval: 5000
                                        running: videoItem.status === "Connected" && !videoItem.hasPicture
                                        onTriggered: statusLabel.silent = true
                                    }
                                }

                                Component.onCompleted: if (controller !== null) controller.register_video_item(videoItem)
                                Component.onDestruction: if (controller !== null) controller.unregister_video_item(videoItem)
                            }
                        }
                    }
                }

                TabBar {
                    id: cameraTabs
                    objectName: "o_cameraTabs"
                    anchors.bottom: parent.bottom
                    width: parent.width
                    currentIndex: cameraStack.currentIndex

                    Repeater {
                        model: videoItemNames
                        PlainTab {
                            text: modelData
                            width: Math.max(150, cameraTabs.width / Math.max(1, videoItemNames.length))
                            hoverEnabled: true
                            ToolTip.visible: hovered
                            ToolTip.text: modelData
                            onClicked: cameraStack.currentIndex = index
                        }
                    }
                }
            }

            // Page 1: the scenes of the set-up, made by the controller as
            // children of this stack.
            Item {
                anchors.fill: parent
                visible: mainStack.currentIndex === 1

                Item {
                    id: setupStack
                    objectName: "o_setupStack"
                    property int currentIndex: 0
                    anchors.top: parent.top
                    width: parent.width
                    height: parent.height - setupTabs.height
                    clip: true

                    // The pages: the scene items in the controller's model,
                    // the current one shown, scaled to fit.
                    function showPages() {
                        if (scenes === null)
                            return
                        var fit = Math.min(width / 4096, height / 2048)
                        for (var i = 0; i < scenes.count; ++i) {
                            var page = scenes.get(i)
                            page.visible = i === currentIndex
                            page.transformOrigin = Item.TopLeft
                            page.scale = fit
                        }
                    }
                    onCurrentIndexChanged: showPages()
                    onWidthChanged: showPages()
                    onHeightChanged: showPages()
                    Connections {
                        target: scenes
                        ignoreUnknownSignals: true
                        function onCountChanged() {
                            if (setupStack.currentIndex >= scenes.count)
                                setupStack.currentIndex = 0
                            setupStack.showPages()
                        }
                    }
                }

                TabBar {
                    id: setupTabs
                    objectName: "o_setupTab"
                    anchors.bottom: parent.bottom
                    width: parent.width
                    currentIndex: setupStack.currentIndex

                    Repeater {
                        model: sceneNames
                        PlainTab {
                            text: modelData
                            onClicked: setupStack.currentIndex = index
                        }
                    }
                }
            }
        }
    }
}
