import QtQuick 2.15
import QtTest 1.15
import Keldo 1.0

// VideoItem as QML scripts see it before it is registered: its status, its
// query, and the signals scripts bind to.
TestCase {
    name: "VideoItem"

    VideoItem {
        id: video
        query: "?name=front&sink=cam1"
    }

    SignalSpy {
        id: queries
        target: video
        signalName: "query_changed"
    }

    SignalSpy {
        id: statuses
        target: video
        signalName: "status_changed"
    }

    function test_a_new_item_is_unregistered_and_keeps_its_query() {
        compare(video.status, "Unregistered")
        compare(video.get_query(), "?name=front&sink=cam1")
        compare(video.get_local_representation_of_path("file:///tmp/shot%201.png"), "/tmp/shot 1.png")
        verify(video.opengl)
    }

    function test_query_and_status_notify_only_on_change() {
        queries.clear()
        statuses.clear()
        video.query = "?name=front&sink=cam1"
        video.status = "Unregistered"
        compare(queries.count, 0)
        compare(statuses.count, 0)
        video.query = "?name=back&sink=cam2"
        video.status = "shown"
        compare(queries.count, 1)
        compare(statuses.count, 1)
        compare(statuses.signalArguments[0][0], "shown")
        video.status = "Unregistered"
    }
}
