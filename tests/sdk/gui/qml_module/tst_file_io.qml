import QtQuick 2.15
import QtTest 1.15
import Keldo 1.0

// One local file read and written through FileIO, and its file helpers.
// Each test works in a folder of its own below "testFolder".
TestCase {
    name: "FileIO"

    FileIO { id: file }
    property var order: []
    Connections {
        target: file
        function onLoaded() { order.push("loaded " + (file.binary ? file.bytes.byteLength : file.text)) }
        function onTextChanged() { order.push("textChanged") }
        function onBytesChanged() { order.push("bytesChanged") }
        function onSaved() { order.push("saved") }
    }

    property int folders: 0
    function newFolder() {
        var path = testFolder + "/case" + (++folders)
        verify(file.createFolder(url(path)))
        return path
    }
    function url(path) { return "file://" + path }

    function init() {
        file.binary = false
        file.source = ""
        file.text = ""
        order = []
    }

    function test_names_of_a_file_with_two_suffixes() {
        compare(file.getBaseNameFromPath("/data/archive.tar.gz"), "archive")
        compare(file.getFileNameFromPath("/data/archive.tar.gz"), "archive.tar.gz")
        compare(file.getExtension(url("/data/archive.tar.gz")), "gz")
        compare(file.getPath(url("/data/archive.tar.gz")), "/data/archive.tar.gz")
        compare(file.getPath("http://lab/archive.tar.gz"), "")
    }

    function test_text_read_is_loaded_then_text_changed() {
        var path = newFolder() + "/setup.json"
        file.writeContents("{ \"scenes\": [] }\n", path)
        file.source = url(path)
        order = []
        file.read()
        compare(order, ["loaded { \"scenes\": [] }\n", "textChanged"])
        compare(file.readContents(path), "{ \"scenes\": [] }\n")
    }

    function test_binary_read_is_bytes_changed_then_loaded() {
        var path = newFolder() + "/key.bin"
        file.writeContents("abcdef", path)
        file.binary = true
        file.source = url(path)
        order = []
        file.read()
        compare(order, ["bytesChanged", "loaded 6"])
        compare(file.readContentsBinary(path).byteLength, 6)
    }

    function test_a_missing_file_reads_nothing() {
        file.text = "kept"
        file.source = url(newFolder() + "/absent.json")
        order = []
        file.read()
        compare(order, [])
        compare(file.text, "kept")
        compare(file.readContents(file.getPath(file.source)), "")
    }

    function test_write_saves_and_replaces_the_file() {
        var path = newFolder() + "/notes.txt"
        file.writeContents("old", path)
        file.source = url(path)
        file.text = "new content"
        order = []
        file.write()
        compare(order, ["saved"])
        compare(file.readContents(path), "new content")
        file.binary = true
        file.bytes = file.readContentsBinary(path).slice(0, 3)
        order = []
        file.write()
        compare(order, ["saved"])
        compare(file.readContents(path), "new")
    }

    // A folder where the file should go: the replacement cannot be renamed
    // over it, so nothing is saved and what the folder holds stays.
    function test_a_save_that_cannot_replace_the_target_emits_no_saved() {
        var target = newFolder() + "/target.json"
        verify(file.createFolder(url(target)))
        file.writeContents("old file", target + "/old.txt")
        file.source = url(target)
        file.text = "new"
        order = []
        file.write()
        compare(order, [])
        file.writeContents("new", target)
        file.writeContentsBinary(file.readContentsBinary(target + "/old.txt"), target)
        verify(!file.createFolder(url(target)))
        compare(file.readContents(target + "/old.txt"), "old file")
        compare(file.readContents(target), "")
    }

    function test_writing_the_same_text_twice_notifies_twice() {
        order = []
        file.text = "same"
        file.text = "same"
        compare(order, ["textChanged", "textChanged"])
    }

    function test_create_folder() {
        var base = newFolder()
        verify(!file.createFolder(url(base)))
        verify(file.createFolder(url(base + "/a/b/c")))
        verify(file.exists(url(base + "/a/b/c")))
        verify(!file.createFolder(url(base + "/a/b/c")))
    }

    function test_copy_and_move_never_overwrite() {
        var base = newFolder()
        file.writeContents("one", base + "/one.txt")
        file.writeContents("two", base + "/two.txt")
        verify(!file.copy(url(base + "/one.txt"), url(base + "/two.txt")))
        verify(!file.move(url(base + "/one.txt"), url(base + "/two.txt")))
        compare(file.readContents(base + "/one.txt"), "one")
        compare(file.readContents(base + "/two.txt"), "two")
        verify(!file.copy(url(base + "/absent.txt"), url(base + "/three.txt")))
        verify(!file.copy(base + "/one.txt", url(base + "/three.txt")))
        verify(file.copy(url(base + "/one.txt"), url(base + "/three.txt")))
        compare(file.readContents(base + "/three.txt"), "one")
        verify(file.move(url(base + "/three.txt"), url(base + "/four.txt")))
        verify(!file.exists(url(base + "/three.txt")))
        compare(file.readContents(base + "/four.txt"), "one")
        verify(!file.exists("http://lab/four.txt"))
    }

    function test_urls_and_mime_types() {
        verify(file.isValidUrl("/tmp/setup.json"))
        compare(file.getValidUrl("/tmp/setup.json"), "file:///tmp/setup.json")
        compare(file.getValidUrl("lab.example.org"), "http://lab.example.org")
        var path = newFolder() + "/readme.txt"
        file.writeContents("plain words", path)
        compare(file.mimeType(url(path)), "text/plain")
        verify(file.matchMimeType(url(path), "text/plain"))
        verify(!file.matchMimeType(url(path), "image/png"))
        compare(file.mimeType("qrc:/pictures/picture.png"), "image/png")
    }
}
