import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "qrc:/widgets"

// The editors that the choosers pick for each kind of property, and how
// they write, step, refuse and browse.
Item {
    id: window
    width: 500
    height: 900


    readonly property var keys: ["n5", "n100", "nostep", "nomax", "flag", "secret", "sensor", "file", "folder",
                                 "text", "pair", "size", "choice", "numbers", "connection"]

    Flickable {
        anchors.fill: parent
        contentHeight: column.height
        Column {
            id: column
            width: 480
            spacing: 10
            Repeater {
                id: rows
                model: propertiesModel
                delegate: GbPropertyTypeChooser { errorSource: propertiesModel; width: 480 }
            }
        }
    }

    TestCase {
        name: "PropertyEditors"
        when: windowShown

        function chooser(key) {
            return rows.itemAt(window.keys.indexOf(key))
        }
        function editor(key) {
            return chooser(key).editor
        }
        function value(key) {
            return propertiesModel.data(propertiesModel.index(window.keys.indexOf(key), 0), Qt.UserRole + 4)
        }
        function findChild(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            var children = item.children || []
            for (var i = 0; i < children.length; ++i) {
                var found = findChild(children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function test_the_choosers_pick_the_editor_of_each_kind() {
            var expected = {"n5": "GbNumberComboBox", "n100": "GbSpinBox", "nostep": "GbTextField",
                            "nomax": "GbSpinBox", "flag": "GbSwitch", "secret": "GbSecret",
                            "sensor": "GbSensorConfiguration", "file": "GbPath", "folder": "GbPath",
                            "text": "GbTextField", "pair": "GbKeyValuePair", "size": "GbFileSize",
                            "choice": "GbComboBox", "numbers": "GbCollection", "connection": "GbSecret"}
            for (var key in expected)
                compare(editor(key).objectName, expected[key], key)
            compare(editor("n5").numbers, [0, 1, 2, 3, 4, 5])
            compare(editor("file").title, "Select file")
            compare(editor("file").foldersSelectable, false)
            compare(editor("folder").title, "Select folder")
            compare(editor("folder").filesSelectable, false)
            // A value list wins over the type; its texts are the display names.
            compare(editor("choice").combo.currentText,
                    ["Alpha", "Beta", "Gamma"][["a", "b", "c"].indexOf(value("choice"))])
            compare(editor("secret").field.echoMode, TextInput.Password)
            // The secret attribute hides a text too.
            compare(editor("connection").field.echoMode, TextInput.Password)
            compare(editor("flag").check.checked, true)
        }

        function test_combo_boxes_write_the_chosen_value() {
            var combo = editor("choice").combo
            combo.currentIndex = 2
            combo.activated(2)
            compare(value("choice"), "c")
            compare(combo.currentText, "Gamma")
            var numbers = editor("n5").combo
            numbers.activated(3)
            compare(value("n5"), 3)
            compare(numbers.currentIndex, 3)
        }

        function test_the_spin_box_steps_within_its_range() {
            var spin = editor("n100")
            spin.write(99)
            var up = findChild(spin, "up")
            verify(up)
            waitForRendering(spin)
            mouseClick(up)
            compare(value("n100"), 100)
            mouseClick(up)
            compare(value("n100"), 100)
            compare(spin.field.text, "100")
            var down = findChild(spin, "down")
            mousePress(down)
            // Held: repeats every 50 ms after 400 ms.
            wait(700)
            mouseRelease(down)
            verify(value("n100") <= 95, "held for 700 ms: " + value("n100"))
        }

        function test_a_refused_value_springs_back_with_its_error() {
            var field = editor("nostep")
            field.write("abc")
            compare(field.field.text, "0")
            compare(field.errorState, 1)
            compare(field.errorLabel.text.indexOf("Invalid value \"abc\". "), 0, field.errorLabel.text)
            field.write("7")
            compare(field.errorState, 0)
            compare(value("nostep"), 7)
        }

        function test_the_sensor_configuration_splits_its_text() {
            var sensor = editor("sensor")
            compare(sensor.nameField.text, "Left")
            compare(sensor.units, 1)
            compare(sensor.unitsBox.currentIndex, UnitsEnumWrapper.getIndexByNumber(1))
            compare(sensor.indicesField.text, "3,4")
            sensor.write("Right", 1, "5")
            compare(value("sensor"), "0,1,Right,5")
            compare(sensor.nameField.text, "Right")
        }

        function test_a_collection_adds_an_entry_with_the_type_default() {
            var collection = editor("numbers")
            compare(collection.summary.text, "4")
            collection.openMenu()
            var menu = collection.menu
            tryCompare(menu, "opened", true)
            var before = menu.list.count
            menu.collectionModel.addEntry()
            menu.list.model = null
            menu.list.model = menu.collectionModel
            compare(menu.list.count, before + 1)
            tryVerify(function() { return menu.list.itemAtIndex(before) !== null })
            var last = menu.list.itemAtIndex(before)
            compare(last.children[0].editor.field.text, "0")
            compare(collection.summary.text, "4\n0")
            menu.close()
            // A pop-up destroyed while still open leaks its picture in Qt.
            tryCompare(menu, "visible", false)
        }

        function test_the_path_dialog_browses_the_remote_file_system() {
            var path = editor("file")
            var dialog = path.dialog
            dialog.open()
            tryCompare(dialog, "opened", true)
            remoteFiles.answer("", [[1, "/"]])
            tryCompare(dialog.list, "count", 1)
            tryVerify(function() { return dialog.list.itemAtIndex(0) !== null })
            var disk = dialog.list.itemAtIndex(0)
            mouseDoubleClickSequence(disk)
            // The disk is opened only once its listing is done.
            compare(dialog.currentPath, "")
            compare(remoteFiles.requested[remoteFiles.requested.length - 1], "/")
            remoteFiles.answer("/", [[2, "home"], [3, "notes.txt"]])
            tryCompare(dialog, "currentPath", "/")
            tryCompare(dialog.list, "count", 2)
            tryVerify(function() { return dialog.list.itemAtIndex(1) !== null })
            var file = dialog.list.itemAtIndex(1)
            compare(file.contentItem.children[1].text, "notes.txt")
            mouseClick(file)
            compare(dialog.selectedPath, "/notes.txt")
            compare(findChild(dialog.footer, "selectedName").text, "notes.txt")
            mouseClick(findChild(dialog.footer, "selectButton"))
            tryCompare(dialog, "visible", false)
            compare(path.field.text, "/notes.txt")
            compare(value("file"), "/notes.txt")
        }
    }
}
