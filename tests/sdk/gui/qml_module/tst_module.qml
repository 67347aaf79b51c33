import QtQuick 2.15
import QtTest 1.15
import Keldo 1.0

// What the application module offers QML: its types, the container message
// and the events client's surface.
TestCase {
    name: "KeldoModule"

    function test_every_type_is_creatable() {
        var types = ["FileIO", "Window_uitl", "UrlParser", "Base_type", "VideoItem", "Muxer", "EventsClient"]
        for (var i = 0; i < types.length; ++i) {
            var object = Qt.createQmlObject("import Keldo 1.0; " + types[i] + " {}", this, types[i])
            verify(object !== null, types[i])
            object.destroy()
        }
    }

    function test_a_base_type_given_to_a_sink_holds_no_message_until_created_again() {
        var message = Qt.createQmlObject("import Keldo 1.0; Base_type {}", this)
        verify(message.hasMessage())
        message.set("SourceId", "from qml")
        verify(keldo.presentation.send_to_sink(message, "qml_out"))
        verify(!message.hasMessage())
        verify(!keldo.presentation.send_to_sink(message, "qml_out"))
        message.create()
        verify(message.hasMessage())
        message.destroy()
    }

    function test_a_new_base_type_holds_an_empty_message_until_it_is_cleared() {
        var message = Qt.createQmlObject("import Keldo 1.0; Base_type {}", this)
        verify(message.hasMessage())
        compare(message.toJson().replace(/\s/g, ""), "{}")
        message.set("SourceId", "camera-1")
        compare(message.get("SourceId"), "camera-1")
        message.clear()
        verify(!message.hasMessage())
        compare(message.get("SourceId"), undefined)
        message.create()
        verify(message.hasMessage())
        compare(message.get("SourceId"), "")
        message.destroy()
    }

    function test_events_client_endpoint_and_an_idle_disconnect() {
        var client = Qt.createQmlObject("import Keldo 1.0; EventsClient {}", this)
        var spy = Qt.createQmlObject("import QtTest 1.15; SignalSpy { signalName: 'endpointChanged' }", this)
        spy.target = client
        compare(client.endpoint, "")
        client.endpoint = "tcp://127.0.0.1:5555"
        client.endpoint = "tcp://127.0.0.1:5555"
        compare(spy.count, 2)
        compare(client.endpoint, "tcp://127.0.0.1:5555")
        client.disconnectClient()
        client.disconnectClient()
        client.destroy()
    }

    function test_the_application_context_copies_to_the_clipboard() {
        verify(keldo !== null)
        keldo.copyToClipboard("tcp://lab:5555")
    }
}
