import QtQuick 2.15
import QtTest 1.15

// QML walks protobuf messages through the wrappers: fields by name,
// sub-messages as further wrappers.
TestCase {
    name: "MessageWrappers"

    function test_request_type_of_a_control_message() {
        var request = controlMessage.get("Request")
        compare(request.get("Type"), 55)
        compare(request.get("Id"), 3)
        compare(controlMessage.count("Events"), 0)
        verify(controlMessage.isRepeated("Events"))
        verify(controlMessage.toJson().indexOf("\"Type\": 55") >= 0)
    }

    function test_services_of_a_discovered_system_by_name() {
        var urls = {}
        for (var i = 0; i < discoveredSystem.count("services"); ++i) {
            var service = discoveredSystem.get("services", i)
            urls[service.get("urn")] = service.get("url")
        }
        compare(urls["keldo:service/control"], "tcp://lab:12345")
        compare(urls["keldo:service/webbuilder"], "http://lab:8080")
        var nested = discoveredSystem.get("services", 2).get("services", 0)
        compare(nested.get("urn"), "keldo:service/webbuilder/edit")
        compare(discoveredSystem.get("services", 3), undefined)
        compare(discoveredSystem.get("hostname"), "lab-host")
    }

    function test_value_types() {
        var pair = Qt.createQmlObject("import Keldo 1.0; QKeyValuePair {}", this)
        pair.keyValueString = "a,b,c"
        compare(pair.getValue(), "c")
        var size = Qt.createQmlObject("import Keldo 1.0; QFileSize {}", this)
        size.fromStorageString("1536")
        compare(size.toStorageString(), "1.5KB")
    }
}
