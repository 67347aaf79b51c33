import QtQuick 2.15

// A window made on first show and destroyed when the loader goes inactive.
Loader {
    id: loader
    active: false
    property bool showWhenReady: false

    function show() {
        if (!active) {
            showWhenReady = true
            active = true
        } else if (item) {
            item.show()
        }
    }
    function raise() {
        if (active && item)
            item.raise()
    }
    function hide() {
        if (item)
            item.hide()
    }
    onLoaded: {
        if (showWhenReady) {
            showWhenReady = false
            item.show()
            item.raise()
        }
    }
}
