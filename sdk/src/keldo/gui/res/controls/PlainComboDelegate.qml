import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// The entry of a combo box's pop-up list (the style's own, with its text
// drawn by PlainButtonText): entries that come from a system or a file are
// shown as they stand, never as markup. `combo` is the combo box.
MenuItem {
    property ComboBox combo: null

    width: parent ? parent.width : implicitWidth
    text: !combo ? "" : combo.textRole ? (Array.isArray(combo.model) ? modelData[combo.textRole] : model[combo.textRole])
                                       : modelData
    Material.foreground: combo && combo.currentIndex === index ? parent.Material.accent : parent.Material.foreground
    highlighted: combo ? combo.highlightedIndex === index : false
    hoverEnabled: combo ? combo.hoverEnabled : true
    contentItem: PlainButtonText {}
}
