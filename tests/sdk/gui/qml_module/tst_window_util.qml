import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import Keldo 1.0

// Windows and dialogs get the application's transient parent once.
TestCase {
    name: "WindowUtil"

    Window { id: main }
    Window { id: other }
    Window { id: dialog }
    Window_uitl { id: util; icon: "qrc:/Delete.svg"; transientParent: main }

    function test_apply_gives_the_parent_and_leaves_a_window_that_has_it() {
        compare(util.transientParent, main)
        compare(util.icon, "qrc:/Delete.svg")
        util.apply(dialog)
        compare(dialog.transientParent, main)
        util.apply(null)
        util.transientParent = other
        util.apply(dialog)
        compare(dialog.transientParent, other)
        util.apply(dialog)
        compare(dialog.transientParent, other)
    }
}
