import QtQuick 2.15
import QtTest 1.15
import Keldo 1.0

// The parts of a connection address, read and written.
TestCase {
    name: "UrlParser"

    UrlParser { id: parser }
    SignalSpy { id: changed; target: parser; signalName: "urlChanged" }

    function init() {
        parser.parse("")
        changed.clear()
    }

    function test_parts_of_parsed_urls_data() {
        return [
            { tag: "numeric host and port", text: "tcp://127.0.0.1:5555",
              scheme: "tcp", host: "127.0.0.1", port: 5555, path: "" },
            { tag: "no port", text: "tcp://127.0.0.1", scheme: "tcp", host: "127.0.0.1", port: -1, path: "" },
            { tag: "named host and path", text: "http://lab:8080/edit/page", scheme: "http", host: "lab",
              port: 8080, path: "/edit/page" }
        ]
    }

    function test_parts_of_parsed_urls(data) {
        parser.parse(data.text)
        compare(changed.count, 1)
        compare(parser.scheme, data.scheme)
        compare(parser.host, data.host)
        compare(parser.port, data.port)
        compare(parser.path, data.path)
    }

    function test_decoded_and_pretty_parts() {
        parser.parse("http://us%20er:p%40ss@lab/a%20b/c%20d.txt?k=v%26w#f%20g")
        compare(parser.userName, "us er")
        compare(parser.password, "p@ss")
        compare(parser.path, "/a b/c d.txt")
        compare(parser.fileName, "c d.txt")
        // A "&" decoded inside a query value would split it: it stays encoded.
        compare(parser.query, "k=v%26w")
        compare(parser.fragment, "f g")
        compare(parser.userInfo, "us er:p@ss")
        compare(parser.localFile, "")
        parser.parse("file:///tmp/set%20up.json")
        compare(parser.localFile, "/tmp/set up.json")
    }

    function test_writing_the_port_changes_the_url_once() {
        parser.parse("tcp://127.0.0.1")
        changed.clear()
        parser.port = 5556
        compare(changed.count, 1)
        compare(parser.url.toString(), "tcp://127.0.0.1:5556")
        compare(parser.port, 5556)
    }

    function test_writes_build_an_address_and_always_notify() {
        parser.parse("lab")
        parser.scheme = "tcp"
        parser.host = "lab-host"
        parser.port = 12345
        parser.path = ""
        compare(parser.url.toString(), "tcp://lab-host:12345")
        changed.clear()
        parser.host = "lab-host"
        compare(changed.count, 1)
        parser.userName = "a b"
        compare(parser.userName, "a b")
        compare(parser.authority, "a b@lab-host:12345")
        parser.url = "udp://other:1"
        compare(parser.host, "other")
        compare(changed.count, 3)
    }
}
