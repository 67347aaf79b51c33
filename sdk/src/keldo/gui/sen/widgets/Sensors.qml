// The sensor pane: one swipeable page per sensor of "sensor_manager", in
// creation order, with a dot per page below.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Window 2.12
import "pageFactory.js" as PageFactory

Rectangle {
    id: root
    color: "grey"

    property real base_space: 5
    function dp(x) { return x * Screen.pixelDensity }

    SwipeView {
        id: swipe_view
        objectName: "swipe_view"
        anchors.fill: parent
        currentIndex: indicator.currentIndex
    }

    PageIndicator {
        id: indicator
        objectName: "page_indicator"
        count: swipe_view.count
        currentIndex: swipe_view.currentIndex
        anchors.bottom: swipe_view.bottom
        anchors.horizontalCenter: parent.horizontalCenter
    }

    function update_data(name) {
        if (!sensor_manager.exists_sensor(name))
            return
        var size = sensor_manager.get_number_of_columns(name) * sensor_manager.get_number_of_rows(name)
        for (var p = 0; p < swipe_view.count; ++p) {
            var page = swipe_view.itemAt(p)
            if (page === null || page.name !== name)
                continue
            var values = []
            for (var i = 0; i < size; ++i)
                values.push(sensor_manager.get_value_at_index(name, i))
            page.set_value(values)
        }
    }

    Connections {
        target: sensor_manager
        function onSensor_created(name, units, visualisation) {
            PageFactory.createPage(swipe_view, name, units, visualisation)
            root.update_data(name)
        }
        function onSensor_data_changed(name) {
            root.update_data(name)
        }
        function onSensor_deleted(name) {
            for (var p = swipe_view.count - 1; p >= 0; --p) {
                var page = swipe_view.itemAt(p)
                if (page !== null && page.name === name) {
                    swipe_view.removeItem(page)
                }
            }
        }
    }
}
