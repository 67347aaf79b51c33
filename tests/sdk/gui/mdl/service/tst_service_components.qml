import QtQuick 2.15
import QtTest 1.15

// Every component type that the service lists, by name and icon, on the
// GUI's dark background (the icons are drawn in white).
Rectangle {
    width: 300
    height: 48 * expectedNames.length
    color: "#353535"

    ListView {
        id: list
        anchors.fill: parent
        model: serviceModel
        interactive: false
        delegate: Row {
            property string rowName: model.name
            property alias icon: image
            height: 48
            Image {
                id: image
                source: "image://image_provider/" + model.id
                sourceSize.width: 48
                sourceSize.height: 48
            }
            Text { text: model.name }
        }
    }

    TestCase {
        name: "ServiceComponents"
        when: windowShown

        // Pixels that differ from the background: what the icon drew.
        function drawnPixels(picture) {
            var count = 0
            for (var y = 0; y < picture.height; ++y)
                for (var x = 0; x < picture.width; ++x)
                    if (!Qt.colorEqual(picture.pixel(x, y), "#353535"))
                        ++count
            return count
        }

        function test_every_name_with_an_icon() {
            compare(list.count, expectedNames.length)
            for (var i = 0; i < list.count; ++i) {
                list.positionViewAtIndex(i, ListView.Contain)
                list.currentIndex = i
                var item = list.currentItem
                compare(item.rowName, expectedNames[i])
                tryCompare(item.icon, "status", Image.Ready)
                compare(item.icon.implicitWidth, 48)
                compare(item.icon.implicitHeight, 48)
                var picture = grabImage(item.icon)
                verify(drawnPixels(picture) > 20, expectedNames[i] + " has an empty icon")
            }
        }
    }
}
