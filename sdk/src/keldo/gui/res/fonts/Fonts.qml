pragma Singleton
import QtQuick 2.15

// The loaded fonts of the GUI: `icons` is the family of the icon font that
// MaterialSymbolic.js indexes.
QtObject {
    readonly property FontLoader iconFont: FontLoader {
        source: "qrc:/fonts/materialdesignicons-webfont.ttf"
    }
    readonly property string icons: iconFont.name
}
