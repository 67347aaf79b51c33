import QtQuick 2.15
import QtQuick.Controls 2.15

// A menu whose actions are made from a list of texts; triggered(text) tells
// which was chosen.
Menu {
    id: menu

    property var texts: []
    signal chosen(string text)

    Instantiator {
        model: menu.texts
        delegate: MenuItem {
            text: modelData
            contentItem: PlainButtonText {}
            onTriggered: menu.chosen(modelData)
        }
        onObjectAdded: menu.insertItem(index, object)
        onObjectRemoved: menu.removeItem(object)
    }
}
