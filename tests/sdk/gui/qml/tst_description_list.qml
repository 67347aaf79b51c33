import QtQuick 2.15
import QtTest 1.15
import Keldo 1.0

// A list of the component catalogue as the graph editor shows it: names and
// icons from the description model's image provider.
Item {
    width: 400
    height: 400

    ListView {
        id: list
        anchors.fill: parent
        model: descriptionModel
        delegate: Row {
            property string rowName: model.name
            property alias icon: image
            Image {
                id: image
                source: "image://image_provider/" + model.id
                sourceSize.width: 32
                sourceSize.height: 32
            }
            Text { text: model.name }
        }
    }

    FilterComponentDescriptionModel {
        id: devices
        model: descriptionModel
        activeFilter: 1
    }

    TestCase {
        name: "DescriptionList"
        when: windowShown

        function test_names_and_icons() {
            compare(list.count, 4)
            var names = []
            for (var i = 0; i < list.count; ++i) {
                list.currentIndex = i
                var item = list.currentItem
                names.push(item.rowName)
                tryCompare(item.icon, "status", Image.Ready)
                compare(item.icon.source.toString().indexOf("image://image_provider/test::"), 0)
                compare(item.icon.sourceSize.width, 32)
            }
            compare(names, ["Camera", "Clock", "Finder", "Alpha camera"])
        }

        function test_the_catalogue_proxy_in_qml() {
            devices.setActiveFilter(1)
            compare(devices.rowCount(), 1)
            var index = descriptionModel.indexFromId("test::Clock")
            compare(descriptionModel.getObject(index).name, "Clock")
            compare(descriptionModel.getObject(index).keywords, ["Control"])
            compare(descriptionModel.getObject(index).message.get("DisplayName"), "Clock")
        }
    }
}
